/*
 * Encodes the bytes with libqrencode and paints each dark module as a solid square on a white
 * grayscale image, inside a quiet zone. Each render resets the image and the error first, so after
 * a failure image() is null.
 */
#include "platform/QrCodeImage.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct QrCodeDeleter
{
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

bool QrCodeImage::render(const QByteArray& data, int margin, int pixelSize)
{
    m_image = QImage();
    m_error.clear();
    if (margin < 0 || pixelSize < 1) {
        m_error = QStringLiteral("Nieprawidłowe wymiary kodu QR.");
        return false;
    }
    // Medium error correction: a screen photographed at an angle still reads.
    errno = 0;
    // errno was zeroed just before, so ERANGE after a null result comes from the encoder itself:
    // the data is too long for the largest symbol.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M));
    if (!code) {
        m_error = errno == ERANGE ? QStringLiteral("Tekst jest zbyt długi, aby zmieścić się w kodzie QR.")
                                  : QStringLiteral("Nie udało się utworzyć kodu QR: %1")
                                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    // Example: a 21-module symbol with margin 4 and pixelSize 3 gives 29 modules, an 87×87 pixel
    // image.
    const int modules = code->width + 2 * margin;
    QImage image(modules * pixelSize, modules * pixelSize, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // Bit 0 of each byte tells a dark module.
            if (!(code->data[y * code->width + x] & 1))
                continue;
            const int left = (x + margin) * pixelSize;
            const int top = (y + margin) * pixelSize;
            // Grayscale8 keeps one byte per pixel, so each memset blackens exactly pixelSize
            // pixels starting at column left.
            for (int row = top; row < top + pixelSize; ++row)
                std::memset(image.scanLine(row) + left, 0, size_t(pixelSize));
        }
    }
    m_image = image;
    return true;
}
