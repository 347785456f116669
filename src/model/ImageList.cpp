/*
 * Keeps every stored picture in ARGB32 at the list's size, converting or scaling on add, so every
 * index points at a picture of the same size.
 */
#include "model/ImageList.h"

ImageList::ImageList(int width, int height) : m_width(width), m_height(height)
{
    Q_ASSERT(width > 0 && height > 0);
}

int ImageList::add(const QImage& image)
{
    QImage picture;
    if (image.isNull()) {
        picture = QImage(m_width, m_height, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
    } else {
        picture = image.convertToFormat(QImage::Format_ARGB32);
        if (picture.width() != m_width || picture.height() != m_height)
            picture = picture.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_images.append(picture);
    // The new picture is the last one, so its index is count() - 1.
    return count() - 1;
}

void ImageList::reset(int width, int height)
{
    Q_ASSERT(width > 0 && height > 0);
    m_images.clear();
    m_width = width;
    m_height = height;
}
