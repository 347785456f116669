#include "platform/FileOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace {

// False only when the desktop's own tool says no program takes files of this type; xdg-open
// would start and fail on its own, out of sight, and the desktop services call reports
// success all the same.
bool hasAssociatedProgram(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(path).name()});
    if (!query.waitForStarted(5000) || !query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit)
        return true; // cannot tell
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

QString FileOpener::failureLine(const QString& path)
{
    return QStringLiteral("Nie można otworzyć pliku %1: brak programu do otwierania plików tego typu.").arg(path);
}

void DesktopFileOpener::open(const QString& path)
{
    tryOpen(path);
}

bool DesktopFileOpener::tryOpen(const QString& path)
{
    if (path.isEmpty() || !hasAssociatedProgram(path))
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
