#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A QR code drawn as a picture: black modules on white, square. The data goes into the
// symbol as 8-bit bytes, as they are, so a phone reads back exactly those bytes.
class QrCodeImage
{
public:
    // Draws the symbol for data with a quiet zone of margin modules on each side and
    // pixelSize pixels per module. False with errorText() when no symbol can hold the data.
    bool render(const QByteArray& data, int margin, int pixelSize);

    QImage image() const { return m_image; }
    QString errorText() const { return m_error; }

private:
    QImage m_image;
    QString m_error;
};
