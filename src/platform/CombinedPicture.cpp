/*
 * Builds button pictures by blending ARGB32 pixels by hand. combine lays out a transparent canvas
 * and draws three pictures on it with drawWithAlpha, each over what the earlier ones left.
 */
#include "platform/CombinedPicture.h"

#include <QRect>

QImage CombinedPicture::combine(const QImage& first, const QImage& second, const QImage& overlay, int spacing)
{
    if (first.isNull())
        return {};
    // Two 16-pixel pictures with spacing 2 give width 36 and put the second at x 20; an 8-pixel
    // overlay then goes at x (36 + 2 − 8) / 2 = 15.
    const int width = first.width() + second.width() + 2 * spacing;
    QImage combined(qMax(width, 1), first.height(), QImage::Format_ARGB32);
    combined.fill(Qt::transparent);
    drawWithAlpha(first, combined, QPoint(0, 0));
    drawWithAlpha(second, combined, QPoint(first.width() + 2 * spacing, 0));
    // The overlay's centre is taken over the combined width plus one spacing, as the pictures
    // drawn for these buttons expect.
    drawWithAlpha(overlay, combined,
                  QPoint((width + spacing - overlay.width()) / 2, (first.height() - overlay.height()) / 2));
    return combined;
}

void CombinedPicture::drawWithAlpha(const QImage& source, QImage& dest, const QPoint& at)
{
    if (source.isNull() || dest.isNull())
        return;
    if (dest.format() != QImage::Format_ARGB32)
        dest = dest.convertToFormat(QImage::Format_ARGB32);
    const QImage src = source.convertToFormat(QImage::Format_ARGB32);
    // Clipped to dest: parts outside are skipped, and an area with no overlap draws nothing.
    const QRect area = QRect(at, src.size()).intersected(dest.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y()));
        QRgb* to = reinterpret_cast<QRgb*>(dest.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb s = from[x - at.x()];
            const QRgb d = to[x];
            const int a = qAlpha(s);
            // Rounded to nearest: a = 128 with 255 over 0 gives (32640 + 127) / 255 = 128.
            const auto over = [a](int sc, int dc) { return (sc * a + dc * (255 - a) + 127) / 255; };
            to[x] = qRgba(over(qRed(s), qRed(d)), over(qGreen(s), qGreen(d)), over(qBlue(s), qBlue(d)),
                          qMin(255, a + qAlpha(d)));
        }
    }
}
