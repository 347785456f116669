/*
 * Finds a file's icon by its MIME type in the icon theme. It tries the type's own icon name first,
 * then its generic name. When neither gives an image it draws a plain page, so this smallIcon
 * never returns a null image.
 */
#include "package/FileIconSource.h"

#include "model/ImageList.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace {

QImage plainPage()
{
    // A white sheet with a grey border and three text lines, drawn at the list's icon size.
    const int size = ImageList::smallIconSize;
    QImage page(size, size, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    QPainter painter(&page);
    painter.setPen(QColor(0x70, 0x70, 0x70));
    painter.setBrush(Qt::white);
    painter.drawRect(2, 0, size - 5, size - 1);
    painter.drawLine(5, 4, size - 6, 4);
    painter.drawLine(5, 7, size - 6, 7);
    painter.drawLine(5, 10, size - 6, 10);
    return page;
}

} // namespace

QImage ThemeFileIconSource::smallIcon(const QString& path) const
{
    // The type comes from the file's name and, when the file can be read, its content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull()) {
        const QImage image = icon.pixmap(ImageList::smallIconSize).toImage();
        if (!image.isNull())
            return image;
    }
    return plainPage();
}
