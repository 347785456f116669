#include "platform/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopFileOpener::open(const QString& path)
{
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
