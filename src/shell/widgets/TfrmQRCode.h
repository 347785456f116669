#pragma once

#include <QDialog>

// The QR code window for the password message. Only its frame exists so far; the
// password delivery fills it.
class TfrmQRCode : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmQRCode(QWidget* parent = nullptr);
};
