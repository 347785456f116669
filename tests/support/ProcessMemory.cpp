/*
 * Reads this process's status text from the Linux proc filesystem and converts the kB figure of
 * one field to bytes. peakGrewLessThan compares a fresh reading with an earlier one and fails the
 * test when the growth reaches the limit.
 */
#include "support/ProcessMemory.h"

#include <QFile>
#include <QTest>

namespace {

qint64 statusField(const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon in the prefix keeps a field whose name merely begins with name from matching.
        if (!line.startsWith(name + ':'))
            continue;
        // "VmHWM:	   12345 kB"
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kib = parts.value(0).toLongLong(&ok);
        return ok ? kib * 1024 : -1;
    }
    return -1;
}

} // namespace

namespace ProcessMemory {

qint64 peakBytes()
{
    return statusField("VmHWM");
}

bool peakGrewLessThan(qint64 peakBefore, qint64 bytes)
{
    const qint64 growth = peakBytes() - peakBefore;
    if (growth < bytes)
        return true;
    QTest::qFail(qPrintable(QStringLiteral("peak memory grew by %1 bytes").arg(growth)), __FILE__, __LINE__);
    return false;
}

} // namespace ProcessMemory
