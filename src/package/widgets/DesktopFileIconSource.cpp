/*
 * Renders the platform provider's icon for the path at the list's small size, asking the theme
 * source when the icon or its image is null.
 */
#include "package/widgets/DesktopFileIconSource.h"

#include "model/ImageList.h"

#include <QFileInfo>
#include <QIcon>

QImage DesktopFileIconSource::smallIcon(const QString& path) const
{
    const QIcon icon = m_provider.icon(QFileInfo(path));
    if (!icon.isNull()) {
        const QImage image = icon.pixmap(ImageList::smallIconSize).toImage();
        if (!image.isNull())
            return image;
    }
    return m_fallback.smallIcon(path);
}
