/*
 * Fills pixels 3 to 12 on both axes with the colour and leaves the rest of the small icon
 * transparent.
 */
#include "support/TestPictures.h"

#include "model/ImageList.h"

QImage testIcon(const QColor& colour)
{
    QImage image(ImageList::smallIconSize, ImageList::smallIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 3; y < 13; ++y)
        for (int x = 3; x < 13; ++x)
            image.setPixel(x, y, colour.rgba());
    return image;
}
