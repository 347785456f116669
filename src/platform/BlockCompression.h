#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

// Blocks of bytes kept compressed in memory and unpacked whole when read (zstd frames).
namespace BlockCompression {

// Packs size bytes at data into packed. False, with the library's text in error, when it
// cannot.
bool compress(const char* data, size_t size, QByteArray& packed, QString& error);

// Unpacks a block made by compress() into out, which must hold exactly the size that was
// packed. False, with the reason in error, for a damaged block or another size.
bool decompress(const QByteArray& packed, char* out, size_t size, QString& error);

} // namespace BlockCompression
