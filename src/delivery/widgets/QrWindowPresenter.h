#pragma once

#include "delivery/QrPresenter.h"

class Dialogs;
class TfrmQRCode;

// The QR presenter on the program's QR window, shown modally through Dialogs.
class QrWindowPresenter : public QrPresenter
{
public:
    QrWindowPresenter(TfrmQRCode& window, Dialogs& dialogs);

    QString showQrCodes(const QStringList& numbers, const QString& message) override;

private:
    TfrmQRCode& m_window;
    Dialogs& m_dialogs;
};
