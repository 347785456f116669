#include "store/ImageListStream.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

// Pictures of a file list are small; anything beyond this is a damaged header.
constexpr int largestPicture = 1024;
// The strip is laid out for the screen it was saved on; no screen is wider than this.
constexpr int widestScreen = 16384;
// Every picture of the list becomes an image of its own; a stream that claims more than
// any file list holds would cost the reader minutes and gigabytes.
constexpr qint64 mostPictures = 1 << 18;

// Whether a strip of this size can hold count pictures laid out as imageStripSize lays
// them out. Checked on the BMP header, before anything is decoded.
bool plausibleStrip(const QSize& strip, int width, int height, qint32 count)
{
    if (!strip.isValid() || strip.width() < width || strip.width() > std::max(widestScreen, width))
        return false;
    const qint64 fitting = qint64(strip.width() / width) * (strip.height() / height);
    if (count > fitting || count > mostPictures)
        return false;
    // The writer adds at most one row beyond what the pictures fill.
    const qint64 oneRow = qint64(width) * count;
    const qint64 tallest = oneRow <= strip.width() ? height : (oneRow / strip.width() + 1) * height;
    return strip.height() <= tallest;
}

void putInt32(QByteArray& out, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

std::optional<qint32> readInt32(const QByteArray& in, qsizetype& pos)
{
    if (in.size() - pos < 4)
        return std::nullopt;
    const qint32 value = qFromLittleEndian<qint32>(in.constData() + pos);
    pos += 4;
    return value;
}

bool sameColour(QRgb a, QRgb b)
{
    return qRed(a) == qRed(b) && qGreen(a) == qGreen(b) && qBlue(a) == qBlue(b);
}

bool loadImages(const QByteArray& in, ImageList& list)
{
    qsizetype pos = 0;
    const auto width = readInt32(in, pos);
    const auto height = readInt32(in, pos);
    const auto count = readInt32(in, pos);
    if (!count || *width < 1 || *height < 1 || *width > largestPicture || *height > largestPicture)
        return false;
    list.reset(*width, *height);
    if (*count < 1)
        return true;

    const auto size = readInt32(in, pos);
    if (!size || *size < 0 || in.size() - pos < *size)
        return false;
    const QByteArray bitmap = in.mid(pos, *size);
    QBuffer header;
    header.setData(bitmap);
    header.open(QIODevice::ReadOnly);
    if (!plausibleStrip(QImageReader(&header, "bmp").size(), *width, *height, *count))
        return false;
    QImage strip;
    if (!strip.loadFromData(bitmap, "BMP") || strip.width() < *width)
        return false;

    int column = 0;
    int row = 0;
    for (qint32 i = 0; i < *count; ++i) {
        if (row + *height > strip.height())
            return false;
        QImage tile = strip.copy(column, row, *width, *height).convertToFormat(QImage::Format_ARGB32);
        const QRgb key = tile.pixel(0, *height - 1);
        for (int y = 0; y < *height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
            for (int x = 0; x < *width; ++x) {
                if (sameColour(line[x], key))
                    line[x] = qRgba(0, 0, 0, 0);
            }
        }
        list.add(tile);
        column += *width;
        if (column >= strip.width()) {
            column = 0;
            row += *height;
        }
    }
    return true;
}

} // namespace

QSize imageStripSize(int width, int height, int count, int screenWidth)
{
    if (count < 1 || width < 1 || height < 1)
        return QSize();
    const qint64 oneRow = qint64(width) * count;
    // A screen narrower than one picture still gets a strip one picture wide.
    const int screen = std::max(screenWidth, width);
    if (oneRow <= screen)
        return QSize(int(oneRow), height);
    const int stripWidth = (screen / width) * width;
    return QSize(stripWidth, int((oneRow / stripWidth + 1) * height));
}

QByteArray ImagelistSaveImages(const ImageList& images, int screenWidth)
{
    QByteArray out;
    const int width = images.width();
    const int height = images.height();
    const int count = images.count();
    putInt32(out, width);
    putInt32(out, height);
    putInt32(out, count);
    if (count <= 0)
        return out;

    QImage strip(imageStripSize(width, height, count, screenWidth), QImage::Format_RGB32);
    strip.fill(Qt::white);
    {
        QPainter painter(&strip);
        int column = 0;
        int row = 0;
        for (const QImage& image : images.images()) {
            painter.drawImage(column, row, image);
            column += width;
            if (column >= strip.width()) {
                column = 0;
                row += height;
            }
        }
    }

    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "BMP");
    putInt32(out, qint32(bitmap.size()));
    out.append(bitmap);
    return out;
}

bool ImagelistLoadImages(const QByteArray& Stream, ImageList& images)
{
    if (loadImages(Stream, images))
        return true;
    images.reset(images.width(), images.height());
    return false;
}
