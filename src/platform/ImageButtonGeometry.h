#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where an image button puts its picture and its caption inside its client area. The two
// are placed together, centred as one block; beside each other, the caption's top is the
// picture's top. The spacing counts also without a caption, so a picture alone to the left
// of an empty caption sits spacing / 2 left of the centre. A pressed button draws both
// 2 pixels further right and down.
class ImageButtonGeometry
{
public:
    enum class Layout { GlyphLeft, GlyphRight, GlyphTop, GlyphBottom };

    struct Rects
    {
        QRect picture;         // the picture's size at its place
        QPoint captionTopLeft; // the caption is drawn from here, unclipped
    };

    // client: the button's client size; picture: the picture's size; caption: the caption's
    // extent, (0, 0) for none. Every halving truncates toward zero.
    static Rects paintRects(const QSize& client, const QSize& picture, const QSize& caption, Layout layout, int spacing,
                            bool pressed);
};
