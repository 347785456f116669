/*
 * Registers a shipment with the maker's service. newShipment names it with a GUID and links;
 * registerShipment dates the record, seals it under the registration key, percent-encodes the
 * envelope and posts it. Each failure sets lastErrorText and is shown through Dialogs. The clock
 * and the GUID source can be replaced so that the record and its links come out fixed.
 */
#include "delivery/ShipmentRegistration.h"

#include "BuildConfig.h"
#include "delivery/ShipmentRecord.h"
#include "delivery/UrlEncodeUtf8.h"
#include "platform/Dialogs.h"
#include "platform/HttpForm.h"
#include "platform/TaskPolling.h"
#include "store/TextCiphers.h"

ShipmentRegistration::Settings ShipmentRegistration::Settings::fromBuild()
{
    return Settings{QStringLiteral(VELMORA_MAKER_HOST), QStringLiteral(VELMORA_S3_BUCKET_HOST)};
}

ShipmentRegistration::ShipmentRegistration(Dialogs& dialogs, const Settings& settings, const HttpClient::Options& http)
    : m_dialogs(dialogs), m_settings(settings), m_http(http), m_clock([] { return QDateTime::currentDateTime(); })
{
}

ShipmentLinks ShipmentRegistration::newShipment() const
{
    return ShipmentLinks::make(ShipmentGuid::make(m_guidSource), m_settings.makerHost, m_settings.bucketHost);
}

QString ShipmentRegistration::shipmentRecord(const ShipmentRecord& record) const
{
    return record.toJson(m_clock());
}

bool ShipmentRegistration::sealRecord(const QString& json, QString& envelope)
{
    // Cleared first so that lastErrorText describes only this seal.
    m_lastError.clear();
    TextCiphers ciphers;
    const QString key = ciphers.registrationKey();
    // An empty key means it could not be unwrapped, and the cipher is not tried.
    if (key.isEmpty()) {
        m_lastError = QStringLiteral("Nie udało się odpakować klucza rejestracji. %1").arg(ciphers.lastErrorText());
        return false;
    }
    if (!ciphers.crypt_dynamic_iv(json, envelope, key)) {
        m_lastError = QStringLiteral("Nie udało się zaszyfrować opisu przesyłki. %1").arg(ciphers.lastErrorText());
        return false;
    }
    return true;
}

bool ShipmentRegistration::MailRegister(const QString& json)
{
    m_lastError.clear();
    HttpForm form;
    form.add(QStringLiteral("aqq"), json);
    const QString url = QStringLiteral("https://") + m_settings.makerHost + QStringLiteral("/api/register");
    HttpClient::Reply reply;
    QString error;
    // The maker's host is no setting: what the user can check is the internet connection.
    HttpClient::Options options = m_http;
    options.peer = ErrorCauses::Peer::Maker;
    // The request runs on a worker, so the window stays alive while the service answers.
    const TaskPolling::Outcome outcome = TaskPolling::run([&](KitTask&) {
        HttpClient client(options);
        if (client.postForm(url, form, reply))
            return true;
        error = client.lastErrorText();
        return false;
    });
    if (!outcome.succeeded()) {
        // The lambda's own error text is preferred; it stays empty when the failure came from the
        // task runner, and then the outcome's text is shown.
        m_lastError = QStringLiteral("Nie udało się zarejestrować przesyłki na serwerze producenta programu %1. %2")
                          .arg(m_settings.makerHost, error.isEmpty() ? outcome.errorText : error);
        m_dialogs.message(m_lastError);
        return false;
    }
    // The service's word is the body alone; the status line is not read.
    return reply.body == "OK";
}

bool ShipmentRegistration::registerShipment(const ShipmentRecord& record)
{
    QString envelope;
    if (!sealRecord(shipmentRecord(record), envelope)) {
        m_dialogs.message(m_lastError);
        return false;
    }
    // The envelope is percent-encoded before the post; the encoding itself cannot fail.
    return MailRegister(fnstUrlEncodeUTF8(envelope));
}
