/*
 * Hands out numbered folders under a temporary root and creates empty program databases in them
 * through TDataModule1.
 */
#include "support/TestDatabases.h"

#include "platform/EventLog.h"
#include "store/TDataModule1.h"

#include <QDir>

void TestDatabases::create(const QString& path)
{
    MemoryEventLog log;
    TDataModule1 module(log);
    module.createdatabase(path);
}

QString TestDatabases::newFolder()
{
    // The counter starts at 0, so folders are named 1, 2, 3 and so on.
    const QString folder = m_root.filePath(QString::number(++m_folders));
    QDir().mkpath(folder);
    return folder;
}

QString TestDatabases::newDatabase()
{
    const QString path = newFolder() + QStringLiteral("/VELMORA.FDB");
    create(path);
    return path;
}
