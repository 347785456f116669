#pragma once

#include "delivery/CloudUpload.h"
#include "delivery/MailSender.h"
#include "delivery/PasswordSender.h"
#include "delivery/SendCollaborators.h"
#include "delivery/ShipmentRegistration.h"

class Dialogs;
class QrPresenter;
class StatusReport;
class TDataModule1;
struct PackageState;
struct Settings;

// Where the services of a shipment go; the defaults are the build's hosts and the
// process's options.
struct DeliveryPeers
{
    ShipmentRegistration::Settings registration = ShipmentRegistration::Settings::fromBuild();
    HttpClient::Options registrationHttp = HttpClient::defaultOptions();
    CloudUpload::Settings cloud = CloudUpload::Settings::fromBuild();
    S3Client::Options cloudTransfer;
    HttpClient::Options gateway = PasswordSender::gatewayOptions();
    MailSender::Options mail;
};

// The outside services of a shipment as the send operation uses them: the registration
// and the cloud upload, one SMTP message, the password for phone numbers, and the records
// of the send. It reads the settings and the package as they stand at each call. One
// instance serves the whole run, so the senders keep their last outcome between sends.
class DeliveryServices : public ShipmentServices, public SmtpMail, public PasswordDelivery, public SendRecords
{
public:
    struct Reports
    {
        StatusReport& status;
        QrPresenter& qr;
    };

    DeliveryServices(const Settings& settings, const PackageState& package, TDataModule1& dataModule, Dialogs& dialogs,
                     const Reports& reports, const DeliveryPeers& peers = DeliveryPeers());

    ShipmentLinks newShipment() override;
    bool s3upload2(const QString& fileName, const QString& objectName) override;
    bool registerShipment(const ShipmentRecord& record) override;

    QString send_email(const QString& subject, const QString& body, const QString& recipients,
                       const QString& attachment) override;
    QString signingProblem() override;

    QString sms_tekst_prepare(const QString& smsTemplate) override;
    bool send_password(const QStringList& phones, SmsMethod method) override;

    void insertEmail(const EmailRow& row) override;
    void insertPasswordMailRows(const QStringList& addresses, const QString& message, qint32 fileId) override;

    ShipmentRegistration& registration() { return m_registration; }
    CloudUpload& cloud() { return m_cloud; }
    MailSender& mail() { return m_mail; }
    PasswordSender& password() { return m_password; }

private:
    SmsPackage smsPackage() const;

    const Settings& m_settings;
    const PackageState& m_package;
    TDataModule1& m_dataModule;
    ShipmentRegistration m_registration;
    CloudUpload m_cloud;
    MailSender m_mail;
    PasswordSender m_password;
};
