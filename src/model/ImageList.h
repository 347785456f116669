#pragma once

#include <QImage>
#include <QList>

// The pictures a file list's rows point to by index. Pictures are only ever appended or
// all replaced at once: removing rows never removes a picture, so the index of every
// remaining row stays valid and the stored icons match the stored rows.
class ImageList
{
public:
    static constexpr int smallIconSize = 16;

    ImageList() = default;
    ImageList(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int count() const { return int(m_images.size()); }
    bool isEmpty() const { return m_images.isEmpty(); }

    // Appends a picture scaled to the list's size (a null image becomes a transparent
    // picture) and returns its index.
    int add(const QImage& image);

    // The picture at index, a null image when there is none.
    QImage image(int index) const { return m_images.value(index); }
    const QList<QImage>& images() const { return m_images; }

    // Empties the list and gives it a new picture size; width and height must be positive.
    void reset(int width, int height);

private:
    int m_width = smallIconSize;
    int m_height = smallIconSize;
    QList<QImage> m_images;
};
