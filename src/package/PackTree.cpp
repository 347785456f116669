/*
 * Gathers the regular files under a folder for packing by walking it with FolderWalk, whose
 * callbacks fill the tree per file and per link that leads outside the folder. A file whose own
 * name holds a backslash goes to refusedNames instead of files. A walk that fails clears files and
 * sets errorText, so a caller checks errorText before packing anything. It also holds the
 * user-facing texts for a skipped link and for the backslash refusal.
 */
#include "package/PackTree.h"

#include "platform/FileNames.h"
#include "platform/FolderWalk.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

PackTree collectPackTree(const QString& folder)
{
    PackTree tree;
    const QByteArray path = FileNames::toLocal(folder);
    // realpath resolves links, so a path that is a link to a folder counts as a folder. It returns
    // null for a missing path, which makes isFolder false, and free accepts that null.
    char* real = ::realpath(path.constData(), nullptr);
    struct stat st;
    const bool isFolder = real && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode);
    std::free(real);
    if (!isFolder) {
        tree.errorText = QStringLiteral("Folder %1 nie istnieje.").arg(FileNames::shown(folder));
        return tree;
    }
    FolderWalk walk;
    walk.onFile = [&tree](const QByteArray& path, const QByteArray& name, const QString& entryName) {
        const QString file = FileNames::fromLocal(path);
        // Only the file's own name is tested; the entry name comes from the walk as it stands.
        if (!validEntryFileName(FileNames::fromLocal(name)))
            tree.refusedNames << FileNames::shown(file);
        else
            tree.files.append(PackTree::File{file, entryName});
    };
    walk.onOutsideLink = [&tree](const QByteArray& link) {
        tree.skippedLinks << FileNames::shown(FileNames::fromLocal(link));
    };
    if (!walk.walk(path)) {
        tree.errorText = QStringLiteral("Nie można odczytać %1: %2")
                             .arg(FileNames::shown(FileNames::fromLocal(walk.failedPath())),
                                  QString::fromLocal8Bit(std::strerror(walk.failedError())));
        // A partly walked tree is never packed: an error leaves no files, only the links and
        // refusals found so far.
        tree.files.clear();
    }
    return tree;
}

bool validEntryFileName(const QString& name)
{
    return !name.contains(QLatin1Char('\\'));
}

QString skippedLinkLine(const QString& link)
{
    return QStringLiteral("Pominięto dowiązanie prowadzące poza wybrany folder: %1").arg(link);
}

QString backslashRefusal(const QStringList& paths)
{
    return QStringLiteral("Nazwa pliku zawiera znak \"\\\", którego nie może mieć nazwa w archiwum: %1")
        .arg(paths.join(QStringLiteral(", ")));
}
