#include "store/FilesTable.h"

#include "platform/Errors.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"

#include <QVariantMap>

FilesTable::FilesTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

qint32 FilesTable::insert(const FileRecord& record)
{
    TextCiphers ciphers;
    QString password;
    if (!ciphers.szyfrowanie(record.password, password))
        throw PlatformError(QStringLiteral("Nie można zaszyfrować hasła pliku: ") + ciphers.lastErrorText());

    QVariantMap values{
        {QStringLiteral("NAME"), record.name},
        {QStringLiteral("SOURCE_FILE"), record.sourceFile},
        {QStringLiteral("SIZE"), record.size},
        {QStringLiteral("SHA1"), record.sha1},
        {QStringLiteral("FILE_CONTENT"), record.fileContent},
        {QStringLiteral("PASSWORD"), password},
        {QStringLiteral("LISTVIEW_STREAM"), record.listViewStream},
        {QStringLiteral("LISTVIEW_IMAGES"), record.listViewImages},
    };
    if (record.file)
        values.insert(QStringLiteral("FILE"), *record.file);

    const qint64 id = m_dataModule.insertRow(QStringLiteral("FILES"), values);
    m_dataModule.commitWriteTransaction();
    return static_cast<qint32>(id);
}
