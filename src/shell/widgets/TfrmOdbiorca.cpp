/*
 * Gives the address book dialog its object name and title.
 */
#include "shell/widgets/TfrmOdbiorca.h"

TfrmOdbiorca::TfrmOdbiorca(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmOdbiorca"));
    setWindowTitle(QStringLiteral("Odbiorca"));
}
