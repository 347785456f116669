#include "support/SmallDisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!m_folder.isValid()) {
        m_error = m_folder.errorString();
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
        m_error = QStringLiteral("cannot mount a tmpfs on %1: %2")
                      .arg(m_folder.path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Lazily: an engine that has not let go of a file yet must not keep the folder mounted.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
}
