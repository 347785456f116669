#pragma once

#include <QDialog>

// The address book window. Only its frame exists so far; the address book fills it.
class TfrmOdbiorca : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmOdbiorca(QWidget* parent = nullptr);
};
