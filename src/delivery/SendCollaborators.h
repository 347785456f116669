#pragma once

#include "delivery/ShipmentLinks.h"
#include "delivery/ShipmentRecord.h"
#include "model/SmsMethod.h"
#include "platform/MailClient.h"
#include "platform/StatusReport.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the send operation works with, each behind an interface of its own so that the
// operation can be driven by tests and the windows stay out of it.

// What the sending page holds when "Wyślij" is pressed.
struct SendInput
{
    QString fileTo;         // file_to_edt
    QString passTo;         // pass_to_edt
    bool cloud = false;     // save_file_to_cloud_chk
    bool hideNames = false; // encrypt_filenames_in_archive_chk
    QString extraText;      // rMemoEx2, line breaks as LF
};

// The sending page's cloud option, which the send ticks when the user agrees to send a link.
class CloudOption
{
public:
    virtual ~CloudOption() = default;
    virtual void setCloudOption(bool checked) = 0;
};

// The package being prepared: its state, its build and its renewal after a send.
class SendPackage
{
public:
    virtual ~SendPackage() = default;
    virtual bool isReady() const = 0;
    // The package build; true when the package is ready afterwards.
    virtual bool build(bool hideNames) = 0;
    virtual QString fileName() const = 0;        // g_file_name
    virtual qint32 fileId() const = 0;           // g_file_id
    virtual QStringList fileContent() const = 0; // g_file_content
    // The package has been handed to its e-mail: it is no longer ready.
    virtual void markNotReady() = 0;
    // A new default archive name, then a new password, for the next shipment.
    virtual void renew() = 0;
};

class ShipmentServices
{
public:
    virtual ~ShipmentServices() = default;
    // A new shipment GUID with its three links.
    virtual ShipmentLinks newShipment() = 0;
    // Stores the package in the cloud under objectName ("/" + GUID); true on success.
    virtual bool s3upload2(const QString& fileName, const QString& objectName) = 0;
    // Builds, seals and posts the shipment record; true when the service said "OK".
    virtual bool registerShipment(const ShipmentRecord& record) = 0;
};

// One SMTP message (mail methods 3 and 4).
class SmtpMail
{
public:
    virtual ~SmtpMail() = default;
    // Empty on success, the error text otherwise (g_wyslij_komunikat_error). recipients
    // are joined by ","; an empty attachment sends none.
    virtual QString send_email(const QString& subject, const QString& body, const QString& recipients,
                               const QString& attachment) = 0;
    // Empty when the messages can be signed as the settings ask, or need no signature;
    // otherwise the error text every message would fail with.
    virtual QString signingProblem() { return QString(); }
};

// The password for phone numbers.
class PasswordDelivery
{
public:
    virtual ~PasswordDelivery() = default;
    // The password message filled from the SMS template.
    virtual QString sms_tekst_prepare(const QString& smsTemplate) = 0;
    // Delivers the password to every number by the method (1 the QR window, 2 and 3 the
    // SMS gateway) and records each number. False when the gateway failed for any number.
    virtual bool send_password(const QStringList& phones, SmsMethod method) = 0;
};

// The records of a send.
struct EmailRow
{
    QString mailAddress;
    QDateTime sendDate;
    QString body;
    QString subject;
    QString error;
    qint32 fileId = 0;
    qint16 mailMethod = 0;
};

class SendRecords
{
public:
    virtual ~SendRecords() = default;
    virtual void insertEmail(const EmailRow& row) = 0;
    // One SMSES row per password e-mail address, committed after the last.
    virtual void insertPasswordMailRows(const QStringList& addresses, const QString& message, qint32 fileId) = 0;
};
