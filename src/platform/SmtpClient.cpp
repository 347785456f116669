#include "platform/SmtpClient.h"

#include "platform/CurlEasy.h"
#include "platform/ErrorCauses.h"
#include "platform/NetworkAbort.h"
#include "platform/TextTrim.h"

#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>
#include <QUrl>

#include <curl/curl.h>

namespace {

QMutex g_defaultsMutex;
SmtpClient::Options g_defaults;

struct Session
{
    QIODevice* message = nullptr;
    bool readFailed = false;
    // Whether the whole message was handed over, and how much of it.
    bool messageEnded = false;
    qint64 messageBytes = 0;
    // The server's last refusal (4xx or 5xx); curl's own text gives its code alone. A server
    // may go on with a reply for ever: only its start is kept.
    TextTrim::BoundedText refusal;
    bool refusalComplete = true;
    // What the last EHLO reply announced, and the address that needs SMTPUTF8, if any.
    bool smtpUtf8 = false;
    QString needsSmtpUtf8;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* session = static_cast<Session*>(user);
    const qint64 read = session->message->read(buffer, qint64(size * count));
    if (read < 0) {
        session->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    session->messageBytes += read;
    if (read == 0)
        session->messageEnded = true;
    return size_t(read);
}

// Only what the server said is kept; of what we sent (the login among it) only the EHLO
// command word is looked at, since a new EHLO reply replaces the announced extensions.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* session = static_cast<Session*>(user);
    if (type == CURLINFO_HEADER_OUT && size >= 5 && qstrnicmp(data, "EHLO ", 5) == 0)
        session->smtpUtf8 = false;
    if (type == CURLINFO_HEADER_IN && size > 4 && data[0] == '2' &&
        QByteArray(data + 4, qsizetype(size) - 4).trimmed().toUpper() == "SMTPUTF8")
        session->smtpUtf8 = true;
    if (type != CURLINFO_HEADER_IN || size == 0 || (data[0] != '4' && data[0] != '5'))
        return 0;
    // "550-first line" continues, "550 last line" ends a reply. A reply may go on for ever,
    // so nothing is allocated for a line that is not kept.
    const QByteArrayView line = QByteArrayView(data, qsizetype(size)).trimmed();
    if (session->refusalComplete)
        session->refusal.clear();
    if (!session->refusal.isEmpty())
        session->refusal.append(" ", 1);
    session->refusal.append(line.data(), line.size());
    session->refusalComplete = line.size() < 4 || line.at(3) != '-';
    return 0;
}

// Called once the server has greeted and taken the login, before MAIL FROM.
int onPrerequest(void* user, char*, char*, int, int)
{
    const auto* session = static_cast<Session*>(user);
    return !session->needsSmtpUtf8.isEmpty() && !session->smtpUtf8 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

// The address with its domain in the ASCII (IDNA) form that every server takes; false when
// the domain is no valid name.
bool asciiDomain(const QString& address, QString* wire)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = at < 0 ? QString() : address.mid(at + 1);
    if (isAscii(domain)) {
        *wire = address;
        return true;
    }
    const QByteArray ace = QUrl::toAce(domain);
    *wire = address.left(at + 1) + QString::fromLatin1(ace);
    return !ace.isEmpty();
}

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

} // namespace

SmtpClient::Options SmtpClient::defaultOptions()
{
    QMutexLocker lock(&g_defaultsMutex);
    return g_defaults;
}

void SmtpClient::setDefaultOptions(const Options& options)
{
    QMutexLocker lock(&g_defaultsMutex);
    g_defaults = options;
}

SmtpClient::SmtpClient() : SmtpClient(defaultOptions()) {}

SmtpClient::SmtpClient(const Options& options) : m_options(options)
{
    CurlEasy::globalInit();
}

bool SmtpClient::send(const Server& server, const QString& from, const QStringList& recipients, QIODevice& message)
{
    m_lastError.clear();
    if (server.host.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("Nie podano serwera SMTP: wpisz go w ustawieniach.");
        return false;
    }
    if (server.port < 1 || server.port > 65535) {
        m_lastError = QStringLiteral("Port SMTP %1 nie mieści się w zakresie od 1 do 65535: popraw go w ustawieniach.")
                          .arg(server.port);
        return false;
    }
    if (recipients.isEmpty()) {
        m_lastError = QStringLiteral("Wiadomość nie ma odbiorcy.");
        return false;
    }
    // An address with a line break would end our command and start another.
    const QStringList addresses = QStringList(recipients) << from;
    for (const QString& address : addresses) {
        if (hasControlCharacter(address)) {
            m_lastError = QStringLiteral("Adres wiadomości zawiera znak sterujący.");
            return false;
        }
    }
    if (!message.isReadable()) {
        m_lastError = QStringLiteral("Nie można odczytać wiadomości.");
        return false;
    }

    QStringList wireRecipients;
    QString wireFrom;
    QString needsSmtpUtf8;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        QString wire;
        if (!asciiDomain(addresses.at(i), &wire)) {
            m_lastError = QStringLiteral("Adres %1 ma niepoprawną nazwę domeny. Popraw adres.").arg(addresses.at(i));
            return false;
        }
        if (needsSmtpUtf8.isEmpty() && !isAscii(wire))
            needsSmtpUtf8 = addresses.at(i);
        if (i + 1 == addresses.size())
            wireFrom = wire;
        else
            wireRecipients << wire;
    }

    CurlEasy curl;
    if (!curl.isValid()) {
        m_lastError = QStringLiteral("Nie udało się przygotować połączenia SMTP.");
        return false;
    }
    Session session;
    session.message = &message;
    session.needsSmtpUtf8 = needsSmtpUtf8;

    const QString host = server.host.trimmed();
    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString url = QStringLiteral("smtp://%1:%2").arg(hostPart).arg(server.port);
    const QByteArray user = server.user.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const QByteArray mailFrom = (QLatin1Char('<') + wireFrom + QLatin1Char('>')).toUtf8();
    QList<QByteArray> rcptEntries;
    for (const QString& address : std::as_const(wireRecipients))
        rcptEntries << (QLatin1Char('<') + address + QLatin1Char('>')).toUtf8();
    auto* rcpt = static_cast<curl_slist*>(curl.list(rcptEntries));

    curl.setCommonOptions(url, "smtp", m_options.caFile, m_options.connectTo, m_options.connectTimeoutSeconds);
    auto* c = static_cast<CURL*>(curl.handle());
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(server.startTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(c, CURLOPT_READDATA, &session);
    if (!message.isSequential())
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size() - message.pos()));
    const int stall = qMax(1, m_options.stallTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(stall));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(stall));
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, onPrerequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &session);

    const CURLcode result = curl_easy_perform(c);
    if (result == CURLE_OK)
        return true;
    if (session.readFailed) {
        m_lastError = message.errorString();
        return false;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && !session.needsSmtpUtf8.isEmpty() && !session.smtpUtf8) {
        m_lastError = QStringLiteral("Nie wysłano wiadomości: adres %1 ma przed znakiem @ znaki spoza ASCII, a serwer "
                                     "SMTP nie obsługuje takich adresów (brak rozszerzenia SMTPUTF8). Użyj innego "
                                     "adresu albo innego serwera poczty.")
                          .arg(session.needsSmtpUtf8);
        return false;
    }
    if (NetworkAbort::aborted()) {
        m_lastError = curl.errorText(result);
        return false;
    }
    QString text = curl.errorText(result);
    curl_off_t uploaded = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    if (result == CURLE_OPERATION_TIMEDOUT && session.refusal.isEmpty() && session.messageEnded &&
        uploaded >= session.messageBytes) {
        // The connection worked and the message went out whole; only the server's word on it
        // is missing, so sending again may deliver it twice.
        m_lastError = QStringLiteral("Serwer SMTP %1 odebrał całą wiadomość, ale nie odpowiedział po niej w ciągu %2 s "
                                     "(%3), więc nie wiadomo, czy ją przyjął. Zanim wyślesz ją ponownie, sprawdź, czy "
                                     "nie dotarła do odbiorcy.")
                          .arg(host, QString::number(stall), text);
        return false;
    }
    if (result == CURLE_OPERATION_TIMEDOUT)
        text = QStringLiteral("Serwer SMTP %1 nie odpowiedział na czas (%2).").arg(host, text);
    const QString refusal = session.refusal.text();
    if (!refusal.isEmpty()) {
        if (!text.endsWith(QLatin1Char('.')))
            text += QLatin1Char('.');
        text += QStringLiteral(" Odpowiedź serwera: ") + refusal;
    }
    // After a refusal libcurl's code only says that a command failed; the server's reply says why.
    m_lastError = ErrorCauses::explain(
        refusal.isEmpty() ? ErrorCauses::fromCurl(result) : ErrorCauses::fromSmtpReply(refusal), text, server.peer);
    return false;
}
