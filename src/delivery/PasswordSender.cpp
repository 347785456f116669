#include "delivery/PasswordSender.h"

#include "delivery/QrPresenter.h"
#include "delivery/SmsPackage.h"
#include "model/SmsSettings.h"
#include "platform/HttpForm.h"
#include "platform/StatusReport.h"
#include "platform/TaskPolling.h"
#include "platform/TextTrim.h"
#include "store/SmsesTable.h"
#include "store/TextCiphers.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace {

// The sender field of the user's gateway.
const QString g_smsapi_from = QStringLiteral("Dud");

const QString phonePlaceholder = QStringLiteral("{numer_telefonu}");
const QString textPlaceholder = QStringLiteral("{tresc}");
const QString senderPlaceholder = QStringLiteral("{numer_telefonu_nadawcy}");

// A value goes into the template percent-encoded, so that "+", "&", "=" and "%" in a
// number, password or text come out of the query's decoding as they went in.
QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// One name or value of the template's query, decoded from URL form.
QByteArray formDecoded(QByteArray part)
{
    part.replace('+', ' ');
    return QByteArray::fromPercentEncoding(part);
}

struct GatewayRequest
{
    QString path;
    HttpForm form;
};

// The filled template: the path before "?" is the request path, each name=value pair after
// it one form field, in order.
GatewayRequest requestFrom(const QString& filled)
{
    GatewayRequest request;
    const qsizetype question = filled.indexOf(QLatin1Char('?'));
    request.path = question < 0 ? filled : filled.left(question);
    if (!request.path.startsWith(QLatin1Char('/')))
        request.path.prepend(QLatin1Char('/'));
    if (question < 0)
        return request;
    const QList<QByteArray> pairs = filled.mid(question + 1).toUtf8().split('&');
    for (const QByteArray& pair : pairs) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            request.form.addBytes(formDecoded(pair), {});
        else
            request.form.addBytes(formDecoded(pair.left(equals)), formDecoded(pair.mid(equals + 1)));
    }
    return request;
}

} // namespace

HttpClient::Options PasswordSender::gatewayOptions()
{
    HttpClient::Options options = HttpClient::defaultOptions();
    options.connectTimeoutSeconds = gatewayConnectTimeoutSeconds;
    options.stallTimeoutSeconds = gatewayStallTimeoutSeconds;
    return options;
}

PasswordSender::PasswordSender(TDataModule1& dataModule, StatusReport& report, QrPresenter& qr,
                               const HttpClient::Options& httpOptions)
    : m_dataModule(dataModule), m_report(report), m_qr(qr), m_httpOptions(httpOptions)
{
}

QString PasswordSender::sms_tekst_prepare(const QString& tresc, const QString& g_sms_template,
                                          const SmsPackage& package)
{
    QString text = tresc.isEmpty() ? g_sms_template : tresc;
    text.replace(QStringLiteral("{hasło}"), package.g_current_password);
    text.replace(QStringLiteral("{plik}"), QFileInfo(package.g_file_name).fileName());
    return text;
}

QString PasswordSender::lastOutcome() const
{
    return m_send_sms_error.isEmpty() ? m_msg_id_str : m_send_sms_error;
}

bool PasswordSender::send_password(const QStringList& phones, SmsMethod sms_method, const SmsSettings& settings,
                                   const SmsPackage& package)
{
    bool allServed = true;
    QList<SmsesTable::Row> rows;
    for (const QString& phone : phones) {
        SmsesTable::Row row;
        row.PHONE_NUMBER = phone;
        row.FILE_ID = package.g_file_id;
        row.SMS_METHOD = qint16(settings.g_sms_method);
        rows << row;
    }

    if (sms_method == SmsMethod::QrCode) {
        const QString text = m_qr.showQrCodes(phones, sms_tekst_prepare(QString(), settings.g_sms_template, package));
        // Nothing went through the gateway here. A fallback's row keeps what the gateway said
        // to its own number, not to the last one; any other row what its last request left.
        const QHash<QString, QString> outcomes = std::exchange(m_gatewayOutcomes, {});
        for (SmsesTable::Row& row : rows) {
            row.MESSAGE = text;
            row.API_RESPONSE = outcomes.value(row.PHONE_NUMBER, lastOutcome());
        }
    } else {
        const QString message = sms_tekst_prepare(QString(), settings.g_sms_template, package);
        m_gatewayOutcomes.clear();
        for (SmsesTable::Row& row : rows) {
            send_sms(row.PHONE_NUMBER, sms_method, settings, package);
            if (m_send_sms_error.isEmpty()) {
                m_report.addStatusLine(QStringLiteral("Pomyślnie wysłano wiadomość na numer ") + row.PHONE_NUMBER);
            } else {
                allServed = false;
                m_report.addStatusLine(QStringLiteral("Wystąpił BŁĄD przy wysyłaniu wiadomości na numer ") +
                                       row.PHONE_NUMBER + QLatin1Char(' ') + m_send_sms_error);
            }
            // Each row keeps its own number's outcome, not the last number's.
            row.API_RESPONSE = lastOutcome();
            m_gatewayOutcomes.insert(row.PHONE_NUMBER, *row.API_RESPONSE);
            if (sms_method == SmsMethod::OwnGateway)
                row.MESSAGE = message;
        }
    }

    for (SmsesTable::Row& row : rows)
        row.SEND_DATE = QDateTime::currentDateTime();
    SmsesTable(m_dataModule).insertRows(rows);
    return allServed;
}

void PasswordSender::send_sms(const QString& tel, SmsMethod sms_method, const SmsSettings& settings,
                              const SmsPackage& package)
{
    m_send_sms_error.clear();
    m_msg_id_str.clear();

    // The gateway takes the message as one line: line breaks are dropped, not turned into blanks.
    QString message = sms_tekst_prepare(QString(), settings.g_sms_template, package);
    message.remove(QLatin1Char('\n'));
    message.remove(QLatin1Char('\r'));

    const bool vendor = sms_method == SmsMethod::MakerGateway;
    TextCiphers ciphers;
    QString filled = vendor ? ciphers.decrypt_dynamic_iv(settings.g_sms_vendor_api_path) : settings.g_sms_api_path;
    const bool hadSender = filled.contains(senderPlaceholder);
    filled.replace(phonePlaceholder, encoded(tel));
    filled.replace(textPlaceholder, encoded(message));
    // The user's sender goes into the template; the maker's too when the template asks for it,
    // and otherwise into a field of its own.
    const QString sender =
        vendor ? ciphers.decrypt_dynamic_iv(settings.g_sms_vendor_api_from) : settings.g_sms_api_from;
    filled.replace(senderPlaceholder, encoded(sender));

    GatewayRequest request = requestFrom(filled);
    if (!vendor)
        request.form.add(QStringLiteral("from"), g_smsapi_from);
    else if (!hadSender && !sender.isEmpty())
        request.form.add(QStringLiteral("from"), sender);

    const QString host =
        (vendor ? ciphers.decrypt_dynamic_iv(settings.g_sms_vendor_api_domain) : settings.g_sms_api_domain).trimmed();
    if (host.isEmpty()) {
        // Also what a maker's setting that does not open comes to.
        m_send_sms_error = QStringLiteral("Nie podano adresu bramki SMS.");
        return;
    }
    const QString url = QStringLiteral("https://") + host + QStringLiteral(":443") + request.path;
    HttpClient::Reply reply;
    QString error;
    HttpClient::Options options = m_httpOptions;
    // The maker's gateway is not the user's to mend; its settings only come anew from the maker.
    options.peer = vendor ? ErrorCauses::Peer::Maker : ErrorCauses::Peer::SmsGateway;
    // The request runs on a worker, so the window stays alive while the gateway answers.
    const TaskPolling::Outcome outcome = TaskPolling::run([&](KitTask&) {
        HttpClient client(options);
        if (client.postForm(url, request.form, reply))
            return true;
        error = client.lastErrorText();
        return false;
    });
    if (!outcome.succeeded()) {
        m_send_sms_error = error.isEmpty() ? outcome.errorText : error;
        if (m_send_sms_error.isEmpty())
            m_send_sms_error = QStringLiteral("Brak odpowiedzi bramki SMS.");
        return;
    }
    // Only the body decides, the whole of it; the gateway's status code is not looked at. What
    // is kept and shown of it is its start: an error page may be long.
    m_msg_id_str = TextTrim::capped(QString::fromUtf8(reply.body));
    if (reply.body.contains("OK:"))
        return;
    m_send_sms_error = m_msg_id_str;
    // An empty error would count as accepted.
    if (m_send_sms_error.isEmpty())
        m_send_sms_error = QStringLiteral("Bramka SMS odpowiedziała bez treści (status HTTP %1).").arg(reply.status);
}
