#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Reads QR codes back with zbarimg (Debian zbar-tools), as a phone's camera would.
namespace Zbar {

// The data of the one code in the image, as raw bytes with no character set applied.
// False, with a warning saying why, when the tool fails or finds no code.
bool decode(const QImage& image, QByteArray& data);

} // namespace Zbar
