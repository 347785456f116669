/*
 * Turns paths into rows of a FileList, each insert returning the number of rows it added. A file
 * becomes a file row whose icon is appended to the list's pictures. A folder becomes either one
 * folder entry or, through collectPackTree, one row per file inside it. Refused names and skipped
 * links gather in InsertNotes; insertNoteLines and argumentStatusLines turn notes and command-line
 * arguments into message lines.
 */
#include "package/InsertFiles.h"

#include "package/FileIconSource.h"
#include "package/PackTree.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QMimeDatabase>

#include <sys/stat.h>

int LV_InsertFiles(const QString& strPath, FileList& list, bool folder, const FileIconSource& icons, InsertNotes* notes)
{
    if (strPath.isEmpty())
        return 0;
    // A relative path (from the command line) is kept as the full path it names now; a
    // trailing "/" (shell completion writes one) would leave the folder's caption empty.
    const QString path =
        QDir::cleanPath(QDir::isRelativePath(strPath) ? QDir::current().absoluteFilePath(strPath) : strPath);
    // stat follows links, so a link to a folder counts as a folder here.
    struct stat st = {};
    if (::stat(FileNames::toLocal(path).constData(), &st) != 0)
        return 0;

    // In folder mode only a folder adds a row; a file adds nothing.
    if (folder) {
        if (!S_ISDIR(st.st_mode))
            return 0;
        // LastCharPos gives the index after the last "/": for "/home/a/Docs" it is 8, and the
        // caption is "Docs".
        list.rows.append(FileListRow::folderEntry(path.mid(LastCharPos(path, QLatin1Char('/'))), path));
        return 1;
    }
    if (S_ISDIR(st.st_mode))
        return LV_InsertDirectory(path, list, icons, notes);
    // Pipes, sockets and devices add nothing; argumentStatusLines reports them.
    if (!S_ISREG(st.st_mode))
        return 0;
    const int cut = LastCharPos(path, QLatin1Char('/'));
    if (!validEntryFileName(path.mid(cut))) {
        if (notes)
            notes->refusedNames << FileNames::shown(path);
        return 0;
    }
    // The folder part keeps its trailing "/" ("/home/a/" above), so folder part plus name rebuilds
    // the path.
    list.rows.append(ListBoxAddFiles(path.left(cut), path.mid(cut), list.images, icons));
    return 1;
}

int LV_InsertDirectory(const QString& strPath, FileList& list, const FileIconSource& icons, InsertNotes* notes)
{
    const PackTree tree = collectPackTree(strPath);
    for (const PackTree::File& file : tree.files) {
        const int cut = LastCharPos(file.path, QLatin1Char('/'));
        list.rows.append(ListBoxAddFiles(file.path.left(cut), file.path.mid(cut), list.images, icons));
    }
    if (notes) {
        // Notes are appended, never replaced, so a caller can gather them over several inserts.
        notes->skippedLinks << tree.skippedLinks;
        notes->refusedNames << tree.refusedNames;
    }
    // Only the files added are counted; skipped links and refused names are not.
    return int(tree.files.size());
}

QStringList insertNoteLines(const InsertNotes& notes)
{
    QStringList lines;
    for (const QString& link : notes.skippedLinks)
        lines << skippedLinkLine(link);
    // Each skipped link gets its own line, while all refused names share one line.
    if (!notes.refusedNames.isEmpty())
        lines << backslashRefusal(notes.refusedNames);
    return lines;
}

QStringList argumentStatusLines(const QStringList& arguments)
{
    QStringList lines;
    // Regular files and folders, also through links, give no line; a dangling link fails stat and
    // is reported as not found.
    for (const QString& argument : arguments) {
        struct stat st = {};
        if (argument.isEmpty() || ::stat(FileNames::toLocal(argument).constData(), &st) != 0)
            lines << QStringLiteral("Nie znaleziono pliku ani folderu: %1").arg(FileNames::shown(argument));
        else if (S_ISFIFO(st.st_mode))
            lines
                << QStringLiteral("Pominięto potok (FIFO), który nie jest plikiem: %1").arg(FileNames::shown(argument));
        else if (S_ISSOCK(st.st_mode))
            lines << QStringLiteral("Pominięto gniazdo, które nie jest plikiem: %1").arg(FileNames::shown(argument));
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            lines << QStringLiteral("Pominięto urządzenie, które nie jest plikiem: %1").arg(FileNames::shown(argument));
    }
    return lines;
}

FileListRow ListBoxAddFiles(const QString& folderPart, const QString& name, ImageList& images,
                            const FileIconSource& icons)
{
    const QString path = folderPart + name;
    const QString shownPath = FileNames::shown(path);
    struct stat st = {};
    // When stat fails the size is 0.
    const qint64 size = ::stat(FileNames::toLocal(path).constData(), &st) == 0 ? qint64(st.st_size) : 0;
    // The icon is looked up by the shown path. images.add turns a null icon into a transparent
    // picture, so the row still gets an index.
    const int picture = images.add(icons.smallIcon(shownPath));
    return FileListRow::fileRow(FileNames::shown(name), fileTypeName(shownPath), size, path, picture);
}

int LastCharPos(const QString& S, QChar Chr)
{
    // When the character is absent this gives 0, so mid(cut) is the whole text and left(cut) is
    // empty.
    return int(S.lastIndexOf(Chr)) + 1;
}

QString fileTypeName(const QString& path)
{
    // QMimeType::comment() answers in the language of the default locale.
    return QMimeDatabase().mimeTypeForFile(path).comment();
}
