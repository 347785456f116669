/*
 * Gives the QR code dialog its object name and title.
 */
#include "shell/widgets/TfrmQRCode.h"

TfrmQRCode::TfrmQRCode(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQRCode"));
    setWindowTitle(QStringLiteral("Kod QR do wysłania wiadomości SMS"));
}
