#include "store/EmailsTable.h"

#include "store/TDataModule1.h"

#include <QVariantMap>

EmailsTable::EmailsTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

qint32 EmailsTable::insert(const EmailRecord& record)
{
    // The row records a shipment that has already gone out, so what does not fit its
    // column is cut rather than lose the row to a database error.
    const QVariantMap values{
        {QStringLiteral("MAIL_ADDRESS"), TDataModule1::fittedText(record.mailAddress, MAIL_ADDRESS_LENGTH)},
        {QStringLiteral("SEND_DATE"), record.sendDate},
        {QStringLiteral("BODY"), record.body},
        {QStringLiteral("SUBJECT"), TDataModule1::fittedText(record.subject, 255)},
        // A message that went out leaves no error text: the column stays null.
        {QStringLiteral("ERROR"), record.error.isEmpty() ? QVariant() : QVariant(record.error)},
        {QStringLiteral("FILE_ID"), record.fileId},
        {QStringLiteral("MAIL_METHOD"), record.mailMethod},
    };
    const qint64 id = m_dataModule.insertRow(QStringLiteral("EMAILS"), values);
    m_dataModule.commitWriteTransaction();
    return static_cast<qint32>(id);
}
