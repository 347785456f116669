#pragma once

#include "delivery/SendCollaborators.h"

#include <QString>
#include <QStringList>

class Dialogs;
struct Settings;

// One shipment from its first check to its last record: the package, the recipients, the
// attachment limit, the texts, the cloud upload, the registration, the e-mail by the
// configured method, the password, the EMAILS row and the renewal of name and password.
// Where a step stops the send, the package state is left as it was; from the e-mail on,
// the package is no longer ready. Database errors are raised and not caught here.
class SendOperation
{
public:
    struct Collaborators
    {
        Dialogs& dialogs;
        StatusReport& report;
        CloudOption& cloudOption;
        SendPackage& package;
        ShipmentServices& shipment;
        SmtpMail& smtp;
        MailClient& mailClient;
        PasswordDelivery& password;
        SendRecords& records;
    };

    // The subject of every password e-mail: "Hasło z programu " and the product's web address.
    static QString passwordMailSubject();

    explicit SendOperation(const Collaborators& collaborators);

    // Runs the whole send with the settings as they stand when it starts. The subject
    // template is CONFIG.MAIL_SUBJECT as the settings record holds it now: an unsaved edit
    // counts. True when the send reached its last step.
    bool run(const SendInput& input, const Settings& settings, const QString& subjectTemplate);

private:
    struct Texts;

    bool smtpPath(const Texts& texts, const Settings& settings, QString* lastError);
    bool mailClientPath(const Texts& texts, const Settings& settings);
    void phonePasswordStep(const QStringList& phones, SmsMethod smsMethod, const QString& successLine);

    Collaborators m_c;
};
