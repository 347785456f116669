#include "store/EmailsTable.h"

#include "store/TDataModule1.h"

#include <QVariantMap>

EmailsTable::EmailsTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

qint32 EmailsTable::insert(const EmailRecord& record)
{
    const QVariantMap values{
        {QStringLiteral("MAIL_ADDRESS"), record.mailAddress},
        {QStringLiteral("SEND_DATE"), record.sendDate},
        {QStringLiteral("BODY"), record.body},
        {QStringLiteral("SUBJECT"), record.subject},
        // A message that went out leaves no error text: the column stays null.
        {QStringLiteral("ERROR"), record.error.isEmpty() ? QVariant() : QVariant(record.error)},
        {QStringLiteral("FILE_ID"), record.fileId},
        {QStringLiteral("MAIL_METHOD"), record.mailMethod},
    };
    const qint64 id = m_dataModule.insertRow(QStringLiteral("EMAILS"), values);
    m_dataModule.commitWriteTransaction();
    return static_cast<qint32>(id);
}
