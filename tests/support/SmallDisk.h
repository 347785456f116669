#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of its own, of a few MiB (tmpfs), mounted on a new folder and gone with
// this object: a disk that fills up half-way through a write. Mounting needs the
// super-user's rights; without them isValid() is false and errorText() says why.
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();

    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isValid() const { return m_mounted; }
    QString errorText() const { return m_error; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};
