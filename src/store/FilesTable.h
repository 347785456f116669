#pragma once

#include "platform/FirebirdFile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class StreamedRowInsert;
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
    // The file whose bytes the row keeps, when packages are kept in the database; empty
    // leaves the archive out of the row.
    QString fileSource;
};

// The FILES table of the local database.
class FilesTable
{
public:
    explicit FilesTable(TDataModule1& dataModule);

    // Posts the row in the write transaction and commits it; returns the row's ID. A
    // fileSource is streamed into the row in segments, on this thread.
    // Database errors, an unreadable fileSource and a password that cannot be sealed raise
    // PlatformError.
    qint32 insert(const FileRecord& record);

    // The row with record.fileSource streamed into it, prepared on this thread and run on
    // any thread (a worker task's included): run() writes the file in segments, commits
    // the row on a connection of its own and returns its ID, or raises PlatformError and
    // leaves no row. A password that cannot be sealed raises PlatformError here.
    // With no fileSource, the FILE column is the BLOB of a startFileColumn(), which the
    // insert's run(blob) takes once the archive's bytes are all handed to it.
    StreamedRowInsert prepareStreamedInsert(const FileRecord& record);

    // The FILE column of a row to come, written on a connection of its own from the bytes
    // handed to it while the archive is still being written; left without a row unless an
    // insert runs with it.
    std::shared_ptr<FirebirdFile::StreamedBlob> startFileColumn();

private:
    TDataModule1& m_dataModule;
};
