/*
 * Places an image button's picture and caption: each layout centres the block of picture, spacing
 * and caption along one axis and each part on the other, and a pressed button shifts both by 2
 * pixels.
 */
#include "platform/ImageButtonGeometry.h"

ImageButtonGeometry::Rects ImageButtonGeometry::paintRects(const QSize& client, const QSize& picture,
                                                           const QSize& caption, Layout layout, int spacing,
                                                           bool pressed)
{
    const int cw = client.width();
    const int ch = client.height();
    const int gw = picture.width();
    const int gh = picture.height();
    const int tw = caption.width();
    const int th = caption.height();
    const int s = spacing;

    // C++ integer division truncates toward zero, as the placement needs for negative sizes.
    QPoint glyph;
    QPoint text;
    switch (layout) {
    case Layout::GlyphLeft:
        // With client 100x40, picture 16x16, caption 40x12 and spacing 4, the picture goes to (20,
        // 12) and the caption to (40, 12).
        glyph = QPoint((cw - gw - s - tw) / 2, (ch - gh) / 2);
        text = QPoint(glyph.x() + gw + s, glyph.y());
        break;
    case Layout::GlyphRight: {
        const int t = gw + s + tw;
        // The block's right edge is (cw + t) / 2; the same sizes put the picture at x 64 and the
        // caption at x 20.
        glyph = QPoint((cw + t) / 2 - gw, (ch - gh) / 2);
        text = QPoint((cw - t) / 2, glyph.y());
        break;
    }
    case Layout::GlyphTop:
        glyph = QPoint((cw - gw) / 2, (ch - gh - s - th) / 2);
        text = QPoint((cw - tw) / 2, glyph.y() + gh + s);
        break;
    case Layout::GlyphBottom: {
        const int t = gh + s + th;
        glyph = QPoint((cw - gw) / 2, (ch + t) / 2 - gh);
        text = QPoint((cw - tw) / 2, (ch - t) / 2);
        break;
    }
    }
    if (pressed) {
        glyph += QPoint(2, 2);
        text += QPoint(2, 2);
    }
    return {QRect(glyph, picture), text};
}
