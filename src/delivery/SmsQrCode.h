#pragma once

#include <QImage>
#include <QString>

// The QR code that carries an SMS for a phone: the common SMSTO form, which a phone's
// camera turns into a message ready to send.
class SmsQrCode
{
public:
    // Quiet zone and module size of the drawn code.
    static constexpr int margin = 1;
    static constexpr int pixelSize = 10;

    // "SMSTO:" + numer + ":" + tresc, nothing escaped; the text keeps its line breaks.
    static QString payload(const QString& numer, const QString& tresc);

    // The code for the number and text, the payload travelling as UTF-8. False with
    // errorText() when the code cannot be drawn (a text too long for any QR symbol).
    bool wygeneruj_kod_qr(const QString& numer, const QString& tresc);

    QImage image() const { return m_image; }
    QString errorText() const { return m_error; }

private:
    QImage m_image;
    QString m_error;
};
