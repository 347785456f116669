#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Walks a folder tree by the bytes of its names (a name that is not valid UTF-8 still
// opens), depth first, each folder's names in the order the user sees them: case aside
// first, then by case. A link is followed only to a target inside the folder; one that
// leads out of it is reported, not walked. A link back to a folder on the way down is not
// walked again; dangling and looping links, FIFOs, sockets and devices are passed over.
class FolderWalk
{
public:
    // A regular file: its local path, its own name, and its name relative to the folder,
    // "/"-separated, undecodable bytes shown as U+FFFD.
    std::function<void(const QByteArray& path, const QByteArray& name, const QString& relativeName)> onFile;
    // A link left out because its target lies outside the folder (its local path).
    std::function<void(const QByteArray& path)> onOutsideLink;

    // Walks folder (a local path). Returns false at the first path that cannot be read,
    // the folder itself included, with that path and its error number below.
    bool walk(const QByteArray& folder);

    QByteArray failedPath() const { return m_failedPath; }
    int failedError() const { return m_failedError; }

private:
    QByteArray m_failedPath;
    int m_failedError = 0;
};
