/*
 * Walks a folder tree depth first by the raw bytes of its names, handing each regular file to
 * onFile and each link that leaves the tree to onOutsideLink. FolderWalk::walk resolves the start
 * folder once. A Walk object then recurses through folder(), carrying the resolved root for
 * judging link targets and a stack of the device and inode numbers of the folders on the current
 * path. The first unreadable path stops the walk; Walk keeps it in failure and walk() copies it
 * into failedPath and failedError.
 */
#include "platform/FolderWalk.h"

#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Identifies a folder by device and inode, so the same folder reached through a link and through
// its own path compares equal.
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

// Prefix test on whole path components: with root "/home/a", "/home/a/x" is inside but "/home/ab"
// is not; with root "/" every absolute path is inside.
bool inside(const QByteArray& path, const QByteArray& root)
{
    return path == root || path.startsWith(root == "/" ? root : root + '/');
}

struct Failure
{
    QByteArray path;
    int error = 0;
};

class Walk
{
public:
    Walk(const FolderWalk& handlers, const QByteArray& root) : m_handlers(handlers), m_root(root) {}

    bool folder(const QByteArray& dir, const QString& relative, std::vector<FolderId>& ancestors)
    {
        DIR* handle = ::opendir(dir.constData());
        if (!handle)
            return fail(dir, errno);
        // Each name is decoded once: the sort compares the decoded names many times over.
        struct Name
        {
            QByteArray bytes;
            QString text;
        };
        std::vector<Name> names;
        // readdir returns null both at the end and on error, so errno is cleared before each call
        // and a nonzero value after the loop means the listing failed.
        errno = 0;
        while (const dirent* entry = ::readdir(handle)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                QByteArray bytes(entry->d_name);
                QString text = FileNames::fromLocal(bytes);
                names.push_back(Name{std::move(bytes), std::move(text)});
            }
            errno = 0;
        }
        const int readError = errno;
        ::closedir(handle);
        if (readError)
            return fail(dir, readError);
        // Case-insensitive order first, with ties broken by the case-sensitive comparison:
        // "apple", "Banana", "banana" sort in that order because 'B' comes before 'b'.
        std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
            const int order = a.text.compare(b.text, Qt::CaseInsensitive);
            return order != 0 ? order < 0 : a.text < b.text;
        });

        for (const Name& entry : names) {
            const QByteArray& name = entry.bytes;
            const QByteArray full = dir + '/' + name;
            const QString relativeName = relative + FileNames::shown(entry.text);
            struct stat st;
            if (::lstat(full.constData(), &st) != 0)
                return fail(full, errno);
            if (S_ISLNK(st.st_mode)) {
                // The target is resolved only to judge whether it lies in the tree; the walk
                // itself continues under the link's own path.
                const QByteArray target = resolved(full);
                // stat follows the link, so from here st describes the target and the folder and
                // file tests below apply to it.
                if (target.isEmpty() || ::stat(full.constData(), &st) != 0)
                    continue; // dangling or looping: nothing to walk
                if (!inside(target, m_root)) {
                    if (m_handlers.onOutsideLink)
                        m_handlers.onOutsideLink(full);
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                const FolderId id{st.st_dev, st.st_ino};
                // Only folders on the current path are checked, so a link back to an ancestor is
                // skipped while two links to the same sibling folder are both walked.
                if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
                    continue;
                ancestors.push_back(id);
                const bool ok = folder(full, relativeName + QLatin1Char('/'), ancestors);
                ancestors.pop_back();
                if (!ok)
                    return false;
            } else if (S_ISREG(st.st_mode)) {
                if (m_handlers.onFile)
                    m_handlers.onFile(full, name, relativeName);
            }
            // FIFOs, sockets and devices hold no file; opening a FIFO would block.
        }
        return true;
    }

    bool fail(const QByteArray& path, int error)
    {
        failure = Failure{path, error};
        return false;
    }

    Failure failure;

private:
    const FolderWalk& m_handlers;
    QByteArray m_root;
};

} // namespace

bool FolderWalk::walk(const QByteArray& folder)
{
    m_failedPath.clear();
    m_failedError = 0;
    // Paths keep the folder as given; the resolved root only judges link targets.
    QByteArray start = folder;
    // Trailing slashes are dropped so that joined paths get a single separator: "/data//" becomes
    // "/data", while "/" stays as it is.
    while (start.size() > 1 && start.endsWith('/'))
        start.chop(1);
    const QByteArray root = resolved(start);
    struct stat st;
    if (root.isEmpty() || ::stat(root.constData(), &st) != 0) {
        m_failedPath = start;
        m_failedError = errno;
        return false;
    }
    // The start folder is its own first ancestor, so a link inside it that leads back to it is not
    // walked again.
    std::vector<FolderId> ancestors{FolderId{st.st_dev, st.st_ino}};
    Walk walk(*this, root);
    if (walk.folder(start, QString(), ancestors))
        return true;
    m_failedPath = walk.failure.path;
    m_failedError = walk.failure.error;
    return false;
}
