#pragma once

#include <QString>
#include <QTemporaryDir>

// Databases of the program's own making for tests, each in a folder of its own under a
// temporary root that lives as long as the object.
//
//     TestDatabases databases;
//     const QString path = databases.newDatabase();      // <root>/1/VELMORA.FDB, connections closed
//     TDataModule1 module(log);
//     module.setDatabase(path);
class TestDatabases
{
public:
    // Makes the program's empty database at `path` and closes its connections again.
    static void create(const QString& path);

    bool isValid() const { return m_root.isValid(); }
    // `name` under the root.
    QString filePath(const QString& name) const { return m_root.filePath(name); }

    // A new empty folder under the root.
    QString newFolder();
    // An empty database, made by the program, as VELMORA.FDB in a new folder.
    QString newDatabase();

private:
    QTemporaryDir m_root;
    int m_folders = 0;
};
