#include "platform/FileOpener.h"

#include "platform/ProcessLauncher.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

// False only when the desktop's own tool says no program takes files of this type; xdg-open
// would start and fail on its own, out of sight, and report nothing back.
bool hasAssociatedProgram(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    ProcessLauncher::Outcome query;
    QString error;
    if (!ProcessLauncher::run(
            QStringLiteral("xdg-mime"),
            {QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(path).name()}, 5000,
            &query, &error, true) ||
        !query.finished || query.crashed)
        return true; // cannot tell
    return !query.output.trimmed().isEmpty();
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
    // xdg-open stays as long as the program it starts, for which nobody waits.
    QString error;
    return ProcessLauncher::startDetached(QStringLiteral("xdg-open"), {path}, &error);
}
