#include "platform/FileOpener.h"

#include "platform/KitTask.h"
#include "platform/ProcessLauncher.h"
#include "platform/TaskPolling.h"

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
    if (path.isEmpty())
        return false;
    // The desktop's lookup reads every program's description and may take seconds; it runs
    // on a worker, so that the window keeps painting what it has just been told (the preview's
    // "ready" line) and stays alive meanwhile.
    bool opened = false;
    const TaskPolling::Outcome outcome = TaskPolling::run([&path, &opened](KitTask&) {
        if (!hasAssociatedProgram(path))
            return true;
        // xdg-open stays as long as the program it starts, for which nobody waits.
        QString error;
        opened = ProcessLauncher::startDetached(QStringLiteral("xdg-open"), {path}, &error);
        return true;
    });
    return outcome.succeeded() && opened;
}
