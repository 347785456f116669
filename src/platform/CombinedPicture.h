#pragma once

#include <QImage>
#include <QPoint>

// An image button's picture made of two pictures side by side with a third laid over
// their middle. Colours are drawn over what is there by the drawn picture's transparency;
// alpha values add up, capped at 255, so that overlapping parts stay opaque.
class CombinedPicture
{
public:
    // first at (0, 0) and second at (width of first + 2 spacing, 0) on a transparent picture
    // as high as first and as wide as both with 2 spacing between them; over them overlay
    // at ((combined width + spacing − its width) / 2, (height − its height) / 2). What does
    // not fit is cut off. A null first picture gives a null picture.
    static QImage combine(const QImage& first, const QImage& second, const QImage& overlay, int spacing);

    // Draws source onto dest with its top-left corner at `at`: each colour over the one in
    // dest by source's alpha, and dest's alpha raised by source's alpha up to 255.
    static void drawWithAlpha(const QImage& source, QImage& dest, const QPoint& at);
};
