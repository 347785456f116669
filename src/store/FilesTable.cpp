/*
 * Builds FILES rows for the local database from a FileRecord. The column map seals the clear
 * password through TextCiphers before anything is posted. insert either posts the row and commits
 * it in the write transaction, or, when a fileSource is set, prepares a streamed insert and runs
 * it at once on this thread. The streamed path and startFileColumn both go through TDataModule1,
 * which writes the FILE column in segments.
 */
#include "store/FilesTable.h"

#include "platform/Errors.h"
#include "store/StreamedRowInsert.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"

#include <QVariantMap>

namespace {

const QString table = QStringLiteral("FILES");
const QString fileColumn = QStringLiteral("FILE");

// Every column but the archive's bytes.
QVariantMap columnsOf(const FileRecord& record)
{
    TextCiphers ciphers;
    QString password;
    // A password that cannot be sealed raises here, before either path posts anything, so no row
    // is left behind.
    if (!ciphers.szyfrowanie(record.password, password))
        throw PlatformError(QStringLiteral("Nie można zaszyfrować hasła pliku: ") + ciphers.lastErrorText());

    return QVariantMap{
        {QStringLiteral("NAME"), record.name},
        {QStringLiteral("SOURCE_FILE"), record.sourceFile},
        {QStringLiteral("SIZE"), record.size},
        {QStringLiteral("SHA1"), record.sha1},
        {QStringLiteral("FILE_CONTENT"), record.fileContent},
        {QStringLiteral("PASSWORD"), password},
        {QStringLiteral("LISTVIEW_STREAM"), record.listViewStream},
        {QStringLiteral("LISTVIEW_IMAGES"), record.listViewImages},
    };
}

} // namespace

FilesTable::FilesTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

qint32 FilesTable::insert(const FileRecord& record)
{
    // run() commits on its own connection, so this path does not call commitWriteTransaction.
    if (!record.fileSource.isEmpty())
        return static_cast<qint32>(prepareStreamedInsert(record).run());

    // The ID comes back as qint64 and is narrowed to the qint32 that callers take.
    const qint64 id = m_dataModule.insertRow(table, columnsOf(record));
    m_dataModule.commitWriteTransaction();
    return static_cast<qint32>(id);
}

StreamedRowInsert FilesTable::prepareStreamedInsert(const FileRecord& record)
{
    return m_dataModule.prepareStreamedInsert(table, columnsOf(record), fileColumn, record.fileSource);
}

std::shared_ptr<FirebirdFile::StreamedBlob> FilesTable::startFileColumn()
{
    return m_dataModule.startStreamedBlob();
}
