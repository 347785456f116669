/*
 * Writes and reads SMSES rows through the data module. insertRows adds a batch of sent messages
 * inside one write transaction and returns their new ids in input order. passwordRecipients lists
 * the distinct phone numbers recorded for a file. A failed query becomes PlatformError carrying
 * the data module's text for the SQL error.
 */
#include "store/SmsesTable.h"

#include "store/TDataModule1.h"

#include "platform/Errors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariantMap>

namespace {

[[noreturn]] void throwOn(const QSqlQuery& query)
{
    const QSqlError error = query.lastError();
    throw PlatformError(TDataModule1::errorText(error));
}

} // namespace

SmsesTable::SmsesTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

QList<qint64> SmsesTable::insertRows(const QList<Row>& rows)
{
    QList<qint64> ids;
    // All rows of the batch are inserted under one write transaction, committed only after the
    // last insert.
    m_dataModule.startWriteTransaction();
    for (const Row& row : rows) {
        // A number or address too long for its column is cut: the row records a password
        // that has already gone out.
        QVariantMap values{
            {QStringLiteral("PHONE_NUMBER"), TDataModule1::fittedText(row.PHONE_NUMBER, PHONE_NUMBER_LENGTH)},
            {QStringLiteral("FILE_ID"), row.FILE_ID}};
        // Without a time of its own the row takes the column's default, the time of the insert.
        if (row.SEND_DATE.isValid())
            values.insert(QStringLiteral("SEND_DATE"), row.SEND_DATE);
        if (row.MESSAGE)
            values.insert(QStringLiteral("MESSAGE"), *row.MESSAGE);
        if (row.API_RESPONSE)
            values.insert(QStringLiteral("API_RESPONSE"), *row.API_RESPONSE);
        if (row.SMS_METHOD)
            values.insert(QStringLiteral("SMS_METHOD"), int(*row.SMS_METHOD));
        // Optional fields left unset are not in the map, so those columns take what the insert
        // gives them.
        ids << m_dataModule.insertRow(QStringLiteral("SMSES"), values);
    }
    m_dataModule.commitWriteTransaction();
    return ids;
}

QStringList SmsesTable::passwordRecipients(qint32 fileId)
{
    QSqlQuery query(m_dataModule.default_trans());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT PHONE_NUMBER FROM SMSES WHERE FILE_ID = ? ORDER BY ID")))
        throwOn(query);
    query.addBindValue(fileId);
    if (!query.exec())
        throwOn(query);
    QStringList recipients;
    while (query.next()) {
        const QString recipient = query.value(0).toString();
        // Empty numbers are skipped and repeats dropped, keeping the first occurrence in ID order:
        // rows 555, 555, 777 give 555 and 777.
        if (!recipient.isEmpty() && !recipients.contains(recipient))
            recipients << recipient;
    }
    // Catches an error hit while fetching rows, which ends the loop just like running out of rows.
    if (query.lastError().isValid())
        throwOn(query);
    return recipients;
}
