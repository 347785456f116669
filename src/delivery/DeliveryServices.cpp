#include "delivery/DeliveryServices.h"

#include "delivery/SmsPackage.h"
#include "delivery/SmsSettings.h"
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

SendSettings DeliveryServices::sendSettings(const Settings& settings, const QString& subjectTemplate)
{
    SendSettings send;
    send.g_mail_method = settings.g_mail_method;
    send.g_sms_method = settings.g_sms_method;
    send.g_mail_template = settings.g_mail_template;
    send.g_sms_template = settings.g_sms_template;
    send.g_pass_outside_template = settings.g_pass_outside_template;
    send.g_mail_max_attachment_size = settings.g_mail_max_attachment_size;
    send.g_mail_from = settings.g_mail_from;
    send.g_mail_vendor_from = settings.g_mail_vendor_from;
    send.subjectTemplate = subjectTemplate;
    return send;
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
    m_mail.send_email(mailSettings(), subject, body, recipients, attachment);
    return m_mail.g_wyslij_komunikat_error();
}

QString DeliveryServices::signingProblem()
{
    return m_mail.signingProblem(mailSettings());
}

QString DeliveryServices::sms_tekst_prepare(const QString& smsTemplate)
{
    return PasswordSender::sms_tekst_prepare(QString(), smsTemplate, smsPackage());
}

bool DeliveryServices::send_password(const QStringList& phones, qint16 method)
{
    return m_password.send_password(phones, method, smsSettings(), smsPackage());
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
        row.SEND_DATE = QDateTime::currentDateTime();
        row.MESSAGE = message;
        row.FILE_ID = fileId;
        rows.append(row);
    }
    SmsesTable(m_dataModule).insertRows(rows);
}

MailSettings DeliveryServices::mailSettings() const
{
    const Settings& s = m_settings;
    MailSettings mail;
    mail.g_mail_method = s.g_mail_method;
    mail.g_mail_smtp_server = s.g_mail_smtp_server;
    mail.g_mail_smtp_user = s.g_mail_smtp_user;
    mail.g_mail_smtp_password = s.g_mail_smtp_password;
    mail.g_mail_smtp_port = s.g_mail_smtp_port;
    mail.g_mail_start_tls = s.g_mail_start_tls;
    mail.g_mail_from = s.g_mail_from;
    mail.g_mail_from_friendly_name = s.g_mail_from_friendly_name;
    mail.g_mail_vendor_smtp_server = s.g_mail_vendor_smtp_server;
    mail.g_mail_vendor_smtp_user = s.g_mail_vendor_smtp_user;
    mail.g_mail_vendor_smtp_password = s.g_mail_vendor_smtp_password;
    mail.g_mail_vendor_smtp_port = s.g_mail_vendor_smtp_port;
    mail.g_mail_vendor_from = s.g_mail_vendor_from;
    mail.g_mail_vendor_from_friendly_name = s.g_mail_vendor_from_friendly_name;
    mail.g_mail_replyto = s.g_mail_replyto;
    mail.g_mail_sign = s.g_mail_sign;
    mail.g_mail_template = s.g_mail_template;
    return mail;
}

SmsSettings DeliveryServices::smsSettings() const
{
    const Settings& s = m_settings;
    SmsSettings sms;
    sms.g_sms_method = s.g_sms_method;
    sms.g_sms_template = s.g_sms_template;
    sms.g_sms_api_domain = s.g_sms_api_domain;
    sms.g_sms_api_path = s.g_sms_api_path;
    sms.g_sms_api_from = s.g_sms_api_from;
    sms.g_sms_vendor_api_domain = s.g_sms_vendor_api_domain;
    sms.g_sms_vendor_api_path = s.g_sms_vendor_api_path;
    sms.g_sms_vendor_api_from = s.g_sms_vendor_api_from;
    return sms;
}

SmsPackage DeliveryServices::smsPackage() const
{
    return SmsPackage{m_package.g_current_password, m_package.g_file_name, m_package.g_file_id};
}
