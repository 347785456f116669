#pragma once

#include <QImage>
#include <QList>
#include <QSize>

// The small pictures of a list view, addressed by index. Pictures are only appended,
// so the index that a row holds stays valid while rows come and go.
struct ImageList
{
    QSize size{16, 16};
    QList<QImage> images;

    int add(const QImage& image)
    {
        images.append(image);
        return int(images.size()) - 1;
    }
    int count() const { return int(images.size()); }
};
