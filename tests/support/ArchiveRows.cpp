/*
 * Writes archive rows for tests through TDataModule1: a package row in FILES, then email or SMS
 * rows that point at it through FILE_ID. Each insert commits its own write transaction at once. A
 * test can therefore insert a package, take its ID and add rows that refer to it in later calls.
 */
#include "support/ArchiveRows.h"

#include "store/TDataModule1.h"
#include "store/TextCiphers.h"

#include <QVariantMap>
#include <QtTest>

namespace ArchiveRows {

// Goes through TextCiphers::szyfrowanie. A failure stops the whole test run with the cipher's
// error text.
QString enciphered(const QString& password)
{
    TextCiphers ciphers;
    QString stored;
    if (!ciphers.szyfrowanie(password, stored))
        qFatal("The stored-data cipher failed: %s", qPrintable(ciphers.lastErrorText()));
    return stored;
}

qint32 insertPackage(TDataModule1& db, const Package& package)
{
    QVariantMap values{{QStringLiteral("NAME"), package.name},
                       {QStringLiteral("SOURCE_FILE"), package.sourceFile},
                       {QStringLiteral("FILE_CONTENT"), package.fileContent},
                       {QStringLiteral("PASSWORD"), enciphered(package.password)},
                       {QStringLiteral("LISTVIEW_STREAM"), package.listViewStream},
                       {QStringLiteral("LISTVIEW_IMAGES"), package.listViewImages}};
    // FILE and SIZE are set together, only when bytes is set, and SIZE comes from its byte count.
    // INSERT_DATE is set only for a valid date. Otherwise these columns are left out of the
    // insert.
    if (package.bytes) {
        values.insert(QStringLiteral("FILE"), *package.bytes);
        values.insert(QStringLiteral("SIZE"), qint64(package.bytes->size()));
    }
    if (package.insertDate.isValid())
        values.insert(QStringLiteral("INSERT_DATE"), package.insertDate);
    const qint64 id = db.insertRow(QStringLiteral("FILES"), values);
    db.commitWriteTransaction();
    // The ID from insertRow is narrowed to qint32, the type that insertEmail and insertSms take
    // for FILE_ID.
    return qint32(id);
}

void insertEmail(TDataModule1& db, qint32 fileId, const QString& mailAddress, const QString& subject)
{
    db.insertRow(QStringLiteral("EMAILS"), {{QStringLiteral("FILE_ID"), fileId},
                                            {QStringLiteral("MAIL_ADDRESS"), mailAddress},
                                            {QStringLiteral("SUBJECT"), subject},
                                            {QStringLiteral("BODY"), QStringLiteral("Treść wiadomości")}});
    db.commitWriteTransaction();
}

void insertSms(TDataModule1& db, qint32 fileId, const QString& phoneNumber)
{
    db.insertRow(QStringLiteral("SMSES"),
                 {{QStringLiteral("FILE_ID"), fileId}, {QStringLiteral("PHONE_NUMBER"), phoneNumber}});
    db.commitWriteTransaction();
}

} // namespace ArchiveRows
