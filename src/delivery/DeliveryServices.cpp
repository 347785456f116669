/*
 * Serves the four send-side interfaces by forwarding to the registration, cloud upload, mail and
 * password senders it owns, all built once from the peers in the constructor. It also writes
 * e-mail and SMS table rows through table objects made for each call. Settings and package are
 * held by reference and read only when a call comes.
 */
#include "delivery/DeliveryServices.h"

#include "delivery/SmsPackage.h"
#include "model/PackageState.h"
#include "model/Settings.h"
#include "store/EmailsTable.h"
#include "store/SmsesTable.h"

DeliveryServices::DeliveryServices(const Settings& settings, const PackageState& package, TDataModule1& dataModule,
                                   Dialogs& dialogs, const Reports& reports, const DeliveryPeers& peers)
    : m_settings(settings), m_package(package), m_dataModule(dataModule),
      m_registration(dialogs, peers.registration, peers.registrationHttp),
      m_cloud(reports.status, peers.cloud, peers.cloudTransfer), m_mail(peers.mail),
      m_password(dataModule, reports.status, reports.qr, peers.gateway)
{
}

ShipmentLinks DeliveryServices::newShipment()
{
    return m_registration.newShipment();
}

bool DeliveryServices::s3upload2(const QString& fileName, const QString& objectName)
{
    return m_cloud.s3upload2(fileName, objectName);
}

bool DeliveryServices::registerShipment(const ShipmentRecord& record)
{
    return m_registration.registerShipment(record);
}

QString DeliveryServices::send_email(const QString& subject, const QString& body, const QString& recipients,
                                     const QString& attachment)
{
    // The sender's true/false is dropped. Its stored error text is the answer, and send_email
    // clears it when the message goes out.
    m_mail.send_email(m_settings.mail, subject, body, recipients, attachment);
    return m_mail.g_wyslij_komunikat_error();
}

QString DeliveryServices::signingProblem()
{
    return m_mail.signingProblem(m_settings.mail);
}

QString DeliveryServices::sms_tekst_prepare(const QString& smsTemplate)
{
    return PasswordSender::sms_tekst_prepare(QString(), smsTemplate, smsPackage());
}

bool DeliveryServices::send_password(const QStringList& phones, SmsMethod method)
{
    return m_password.send_password(phones, method, m_settings.sms, smsPackage());
}

void DeliveryServices::insertEmail(const EmailRow& row)
{
    EmailRecord record;
    record.mailAddress = row.mailAddress;
    record.sendDate = row.sendDate;
    record.body = row.body;
    record.subject = row.subject;
    record.error = row.error;
    record.fileId = row.fileId;
    record.mailMethod = row.mailMethod;
    EmailsTable(m_dataModule).insert(record);
}

void DeliveryServices::insertPasswordMailRows(const QStringList& addresses, const QString& message, qint32 fileId)
{
    QList<SmsesTable::Row> rows;
    for (const QString& address : addresses) {
        SmsesTable::Row row;
        row.PHONE_NUMBER = address;
        // The address is stored in the PHONE_NUMBER column. The time is taken again for each row,
        // so rows of one call can differ slightly.
        row.SEND_DATE = QDateTime::currentDateTime();
        row.MESSAGE = message;
        row.FILE_ID = fileId;
        rows.append(row);
    }
    // All rows are handed over in one insertRows call. An empty address list passes an empty list.
    SmsesTable(m_dataModule).insertRows(rows);
}

SmsPackage DeliveryServices::smsPackage() const
{
    // Built anew at each call, so a password, name or id changed since the last send is used.
    return SmsPackage{m_package.g_current_password, m_package.g_file_name, m_package.g_file_id};
}
