/*
 * Builds the SMSTO payload and draws it as a QR image.
 */
#include "delivery/SmsQrCode.h"

#include "platform/QrCodeImage.h"

QString SmsQrCode::payload(const QString& numer, const QString& tresc)
{
    return QStringLiteral("SMSTO:") + numer + QLatin1Char(':') + tresc;
}

bool SmsQrCode::wygeneruj_kod_qr(const QString& numer, const QString& tresc)
{
    QrCodeImage code;
    if (!code.render(payload(numer, tresc).toUtf8(), margin, pixelSize)) {
        // A failure drops the previous image, so image() never shows a stale code; a success
        // clears the previous error.
        m_image = QImage();
        m_error = code.errorText();
        return false;
    }
    m_image = code.image();
    m_error.clear();
    return true;
}
