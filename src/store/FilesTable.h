#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

class TDataModule1;

// One FILES row: a built package as the archive page and a resend find it again.
struct FileRecord
{
    QString name;       // the archive's file name
    QString sourceFile; // the archive's full path
    qint64 size = 0;
    QString sha1;
    QString fileContent; // the packed source paths, each followed by CR LF
    QString password;    // the package password in clear; the table stores it sealed
    QByteArray listViewStream;
    QByteArray listViewImages;
    std::optional<QByteArray> file; // the archive's bytes, when packages are kept in the database
};

// The FILES table of the local database.
class FilesTable
{
public:
    explicit FilesTable(TDataModule1& dataModule);

    // Posts the row in the write transaction and commits it; returns the row's ID.
    // Database errors and a password that cannot be sealed raise PlatformError.
    qint32 insert(const FileRecord& record);

private:
    TDataModule1& m_dataModule;
};
