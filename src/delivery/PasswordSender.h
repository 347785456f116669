#pragma once

#include "model/SmsMethod.h"
#include "platform/HttpClient.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QrPresenter;
class StatusReport;
class TDataModule1;
struct SmsPackage;
struct SmsSettings;

// Delivers the package password to phone numbers: in the QR window, or through an HTTP
// SMS gateway with one request per number, and records every number as an SMSES row.
// It keeps the outcome of the last gateway request until the next one, across sends, so
// one instance lives for the whole run. Database errors are raised as PlatformError.
class PasswordSender
{
public:
    // The gateway is given 30 seconds to connect and 60 seconds without progress.
    static constexpr int gatewayConnectTimeoutSeconds = 30;
    static constexpr int gatewayStallTimeoutSeconds = 60;

    // The process's HTTP options (trusted authorities, redirected hosts) with the
    // gateway's time-outs.
    static HttpClient::Options gatewayOptions();

    PasswordSender(TDataModule1& dataModule, StatusReport& report, QrPresenter& qr,
                   const HttpClient::Options& httpOptions = gatewayOptions());

    // Method 1 shows the QR window for all numbers; methods 2 and 3 post one request per
    // number through the user's or the maker's gateway, in list order, a failed number
    // not stopping the others, with one status line each. Afterwards one SMSES row per
    // number is committed, whatever the outcome. g_send_sms_error() then tells whether
    // the last number's request failed; the result is false when any number's request
    // failed (always true for method 1). The QR window's rows of numbers that the gateway
    // call just before it served carry each number's own outcome of that call.
    bool send_password(const QStringList& phones, SmsMethod sms_method, const SmsSettings& settings,
                       const SmsPackage& package);

    // One gateway request for the number by method 2 or 3: a form POST over HTTPS to the
    // gateway host, the path template's path as the request path and its query pairs,
    // filled with the number, the message and the sender, as the form fields. Sets
    // g_send_sms_error() and g_msg_id_str().
    void send_sms(const QString& tel, SmsMethod sms_method, const SmsSettings& settings, const SmsPackage& package);

    // The password message: tresc, or the template when tresc is empty, with "{hasło}"
    // replaced by the password and then "{plik}" by the package file's name.
    static QString sms_tekst_prepare(const QString& tresc, const QString& g_sms_template, const SmsPackage& package);

    // Empty when the last request's reply was accepted; otherwise the transfer's error
    // text when no reply came, or the whole reply body.
    const QString& g_send_sms_error() const { return m_send_sms_error; }
    // The whole body of the last request's reply; empty when no reply came.
    const QString& g_msg_id_str() const { return m_msg_id_str; }

private:
    // What a row records about the last request: its error, or else its reply body.
    QString lastOutcome() const;

    TDataModule1& m_dataModule;
    StatusReport& m_report;
    QrPresenter& m_qr;
    HttpClient::Options m_httpOptions;
    QString m_send_sms_error;
    QString m_msg_id_str;
    // Each number's outcome in the last gateway call, for the QR fallback that may follow it.
    QHash<QString, QString> m_gatewayOutcomes;
};
