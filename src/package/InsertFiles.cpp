#include "package/InsertFiles.h"

#include "package/FileIconSource.h"

#include <QDir>
#include <QMimeDatabase>
#include <QSet>

namespace {

QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Walks one folder level. `open` holds the folders being walked on the way down, so that
// a link pointing back up the tree is not followed round forever.
int walk(const QString& folder, FileList& list, const FileIconSource& icons, QSet<QString>& open)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || open.contains(canonical))
        return 0;
    open.insert(canonical);

    const QString folderPart = withTrailingSlash(folder);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    int added = 0;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            added += walk(folderPart + entry.fileName(), list, icons, open);
        } else {
            list.rows.append(ListBoxAddFiles(folderPart, entry, list.images, icons));
            ++added;
        }
    }
    open.remove(canonical);
    return added;
}

} // namespace

int LV_InsertFiles(const QString& strPath, FileList& list, bool folder, const FileIconSource& icons)
{
    if (strPath.isEmpty())
        return 0;
    // A relative path (from the command line) is kept as the full path it names now.
    const QString path = QDir::isRelativePath(strPath) ? QDir::current().absoluteFilePath(strPath) : strPath;
    const QFileInfo info(path);

    if (folder) {
        if (!info.isDir())
            return 0;
        list.rows.append(FileListRow::folderEntry(path.mid(LastCharPos(path, QLatin1Char('/'))), path));
        return 1;
    }
    if (info.isDir())
        return LV_InsertDirectory(path, list, icons);
    if (!info.isFile())
        return 0;
    const QString folderPart = path.left(LastCharPos(path, QLatin1Char('/')));
    list.rows.append(ListBoxAddFiles(folderPart, info, list.images, icons));
    return 1;
}

int LV_InsertDirectory(const QString& strPath, FileList& list, const FileIconSource& icons)
{
    QSet<QString> open;
    return walk(strPath, list, icons, open);
}

FileListRow ListBoxAddFiles(const QString& folderPart, const QFileInfo& entry, ImageList& images,
                            const FileIconSource& icons)
{
    const QString fullPath = folderPart + entry.fileName();
    const int picture = images.add(icons.smallIcon(fullPath));
    return FileListRow::fileRow(entry.fileName(), fileTypeName(fullPath), entry.size(), fullPath, picture);
}

int LastCharPos(const QString& S, QChar Chr)
{
    return int(S.lastIndexOf(Chr)) + 1;
}

QString fileTypeName(const QString& path)
{
    // QMimeType::comment() answers in the language of the default locale.
    return QMimeDatabase().mimeTypeForFile(path).comment();
}
