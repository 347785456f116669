#pragma once

#include "delivery/ShipmentGuid.h"
#include "delivery/ShipmentLinks.h"
#include "platform/HttpClient.h"

#include <QDateTime>
#include <QString>

#include <functional>

class Dialogs;
struct ShipmentRecord;

// Announces a shipment to the maker's web service: names it with a new GUID and its links,
// builds the shipment record, seals it under the registration key and posts it. Only the
// answer "OK" lets the send go on. A failed post shows its error through Dialogs.
class ShipmentRegistration
{
public:
    struct Settings
    {
        QString makerHost;  // the maker's web site: registration, download and check pages
        QString bucketHost; // the cloud bucket's virtual host, named by the cloud link

        // The hosts the program was built with.
        static Settings fromBuild();
    };

    using Clock = std::function<QDateTime()>;

    explicit ShipmentRegistration(Dialogs& dialogs, const Settings& settings = Settings::fromBuild(),
                                  const HttpClient::Options& http = HttpClient::defaultOptions());

    // Tests fix the moment of the record and the GUID.
    void setClock(const Clock& clock) { m_clock = clock; }
    void setGuidSource(const ShipmentGuid::Source& source) { m_guidSource = source; }

    // A new shipment GUID and its three links.
    ShipmentLinks newShipment() const;

    // The record as compact JSON, dated now.
    QString shipmentRecord(const ShipmentRecord& record) const;

    // The JSON text sealed with the text envelope under the registration key, which is
    // unwrapped anew for every seal. False (with lastErrorText) when the key or the cipher fails.
    bool sealRecord(const QString& json, QString& envelope);

    // Posts the encoded envelope as the form field "aqq" to https://<maker>/api/register.
    // True only for an answer body of exactly "OK"; a post that got no answer shows its
    // error text through Dialogs.
    bool MailRegister(const QString& json);

    // The whole registration after the upload: record, seal, fnstUrlEncodeUTF8, MailRegister.
    // A record that cannot be sealed is not posted; its error is shown through Dialogs.
    bool registerShipment(const ShipmentRecord& record);

    QString lastErrorText() const { return m_lastError; }

private:
    Dialogs& m_dialogs;
    Settings m_settings;
    HttpClient::Options m_http;
    Clock m_clock;
    ShipmentGuid::Source m_guidSource;
    QString m_lastError;
};
