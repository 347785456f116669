#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class TDataModule1;

// The SMSES table: one row per password recipient of a shipment, a phone number or the
// address of a password e-mail. The only code that names its columns.
class SmsesTable
{
public:
    struct Row
    {
        QString PHONE_NUMBER;           // the number, or the e-mail address; cut to 50 characters
        QDateTime SEND_DATE;            // local time when the row was set; invalid: the time of the insert
        std::optional<QString> MESSAGE; // unset: the column stays null
        std::optional<QString> API_RESPONSE;
        qint32 FILE_ID = 0;
        std::optional<qint16> SMS_METHOD;
    };

    // Characters that PHONE_NUMBER holds.
    static constexpr int PHONE_NUMBER_LENGTH = 50;

    explicit SmsesTable(TDataModule1& dataModule);

    // Posts the rows in list order into the shared write transaction, starting it when
    // inactive, and commits it after the last row (which also commits what other writers
    // left posted in it). ID comes from GEN_SMSES_ID; the new IDs are returned in order.
    // Database errors are raised as PlatformError.
    QList<qint64> insertRows(const QList<Row>& rows);

    // The password recipients recorded for the package, each once, in the order they were
    // first recorded: a QR fallback or a resend records a recipient again.
    QStringList passwordRecipients(qint32 fileId);

private:
    TDataModule1& m_dataModule;
};
