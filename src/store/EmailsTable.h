#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

class TDataModule1;

// One EMAILS row: a shipment's e-mail as the send records it.
struct EmailRecord
{
    QString mailAddress; // the file recipients joined by ","
    QDateTime sendDate;
    QString body;
    QString subject;
    QString error; // empty (stored as null) when the last message of the send went out
    qint32 fileId = 0;
    qint16 mailMethod = 0;
};

// The EMAILS table of the local database.
class EmailsTable
{
public:
    // Characters that MAIL_ADDRESS holds.
    static constexpr int MAIL_ADDRESS_LENGTH = 255;

    explicit EmailsTable(TDataModule1& dataModule);

    // Posts the row in the write transaction and commits it; returns the row's ID.
    // MAIL_ADDRESS and SUBJECT are cut to their 255 characters, and characters outside the
    // column's code page become "?". WORKSTATION and MAIL_MIME stay null. Database errors
    // raise PlatformError.
    qint32 insert(const EmailRecord& record);

private:
    TDataModule1& m_dataModule;
};
