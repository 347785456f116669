#include "package/PackTree.h"

#include "platform/FileNames.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct FolderId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

// The path with every link resolved; empty when it names nothing.
QByteArray resolved(const QByteArray& path)
{
    char* real = ::realpath(path.constData(), nullptr);
    if (!real)
        return {};
    const QByteArray result(real);
    std::free(real);
    return result;
}

bool inside(const QByteArray& path, const QByteArray& root)
{
    return path == root || path.startsWith(root == "/" ? root : root + '/');
}

class Walk
{
public:
    Walk(const QByteArray& root, PackTree& tree) : m_root(root), m_tree(tree) {}

    bool folder(const QByteArray& dir, const QString& relative, std::vector<FolderId>& ancestors)
    {
        DIR* handle = ::opendir(dir.constData());
        if (!handle)
            return fail(dir, errno);
        std::vector<QByteArray> names;
        errno = 0;
        while (const dirent* entry = ::readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            errno = 0;
        }
        const int readError = errno;
        ::closedir(handle);
        if (readError)
            return fail(dir, readError);
        std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
            const QString first = FileNames::fromLocal(a);
            const QString second = FileNames::fromLocal(b);
            const int order = first.compare(second, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : first < second;
        });

        for (const QByteArray& name : names) {
            const QByteArray full = dir + '/' + name;
            const QString entryName = relative + FileNames::shown(FileNames::fromLocal(name));
            struct stat st;
            if (::lstat(full.constData(), &st) != 0)
                return fail(full, errno);
            if (S_ISLNK(st.st_mode)) {
                const QByteArray target = resolved(full);
                if (target.isEmpty() || ::stat(full.constData(), &st) != 0)
                    continue; // dangling or looping: nothing to pack
                if (!inside(target, m_root)) {
                    m_tree.skippedLinks << FileNames::shown(FileNames::fromLocal(full));
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                const FolderId id{st.st_dev, st.st_ino};
                if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                    continue;
                ancestors.push_back(id);
                const bool ok = folder(full, entryName + QLatin1Char('/'), ancestors);
                ancestors.pop_back();
                if (!ok)
                    return false;
            } else if (S_ISREG(st.st_mode)) {
                const QString path = FileNames::fromLocal(full);
                if (!validEntryFileName(FileNames::fromLocal(name)))
                    m_tree.refusedNames << FileNames::shown(path);
                else
                    m_tree.files.append(PackTree::File{path, entryName});
            }
        }
        return true;
    }

private:
    bool fail(const QByteArray& path, int error)
    {
        m_tree.errorText =
            QStringLiteral("Nie można odczytać %1: %2")
                .arg(FileNames::shown(FileNames::fromLocal(path)), QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }

    QByteArray m_root;
    PackTree& m_tree;
};

} // namespace

PackTree collectPackTree(const QString& folder)
{
    PackTree tree;
    const QByteArray path = FileNames::toLocal(folder);
    const QByteArray root = resolved(path);
    struct stat st;
    if (root.isEmpty() || ::stat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        tree.errorText = QStringLiteral("Folder %1 nie istnieje.").arg(FileNames::shown(folder));
        return tree;
    }
    std::vector<FolderId> ancestors{FolderId{st.st_dev, st.st_ino}};
    // Paths keep the folder as the user gave it; the resolved root only judges link targets.
    QByteArray start = path;
    while (start.size() > 1 && start.endsWith('/'))
        start.chop(1);
    if (!Walk(root, tree).folder(start, QString(), ancestors))
        tree.files.clear();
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
