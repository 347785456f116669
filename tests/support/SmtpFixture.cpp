/*
 * Drives the Python SMTP script from the test support folder and reads what it leaves on disk. The
 * TlsTestServer base starts the script with arguments() after prepare() has made sure a
 * config.json exists in the work folder. setConfig() rewrites that file as JSON whenever a test
 * needs other behaviour. messages() turns each recorded *.json file and its matching .eml file
 * into a Message, and parse() runs the same script with --parse to get a decoded view of any
 * message file. writeSigningCertificate() uses TestCertificates in the same work folder, so
 * signers chain to the CA behind the server's certificate.
 */
#include "support/SmtpFixture.h"

#include "support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QtDebug>

namespace {

QByteArray headerBlock(const QByteArray& data)
{
    // Headers end at the first blank line, and data with no blank line is taken as all header.
    const qsizetype end = data.indexOf("\r\n\r\n");
    return end < 0 ? data : data.left(end);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces the target only on commit(), so a failed or short write leaves the old
    // file in place and makes the call return false.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QByteArray SmtpFixture::Message::rawHeader(const QByteArray& name) const
{
    QByteArray block = headerBlock(data);
    // Unfolds continuation lines before splitting, so a folded header comes back whole; for
    // example "Subject: a\r\n b" becomes "Subject: a b", and the value is "a b".
    block.replace("\r\n ", " ").replace("\r\n\t", " ");
    // Splitting on LF leaves a trailing CR on each line, and trimmed() on the name and value drops
    // it.
    for (const QByteArray& line : block.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // colon > 0 skips lines with no colon or one that starts with a colon. The first match
        // wins, so a repeated header gives only its first value.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QString SmtpFixture::Parsed::header(const QString& name) const
{
    // Linear search in header order, case-insensitive; the first header with the name wins.
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QStringList SmtpFixture::Parsed::headerNames() const
{
    QStringList names;
    for (const auto& header : headers)
        names << header.first;
    return names;
}

bool SmtpFixture::parse(const QString& file, Parsed& parsed)
{
    QProcess process;
    // The interpreter and the script path come from build-time macros, and the script path is
    // glued to the file name by literal concatenation.
    process.start(QStringLiteral(VELMORA_SYSTEM_PYTHON),
                  {QStringLiteral(VELMORA_TEST_SUPPORT_DIR "/smtp_fixture.py"), QStringLiteral("--parse"), file});
    // A start failure, more than 30 seconds, or a nonzero exit leaves `parsed` untouched and
    // returns false, with the script's stderr in the warning.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "cannot parse" << file << process.readAllStandardError();
        return false;
    }
    // Output that is not a JSON object gives an empty object, so every field filled below stays
    // empty.
    const QJsonObject object = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // Reset before filling, so a reused Parsed keeps nothing from an earlier call.
    parsed = Parsed();
    parsed.contentType = object.value("content_type").toString();
    // Each header arrives as a two-element array [name, value] and is kept in order, repeats
    // included.
    for (const QJsonValue& header : object.value("headers").toArray())
        parsed.headers.append({header.toArray().at(0).toString(), header.toArray().at(1).toString()});
    const QJsonObject addresses = object.value("addresses").toObject();
    // Each key maps to a list of [name, address] pairs, appended under that key.
    for (auto it = addresses.begin(); it != addresses.end(); ++it) {
        for (const QJsonValue& address : it.value().toArray())
            parsed.addresses[it.key()].append({address.toArray().at(0).toString(), address.toArray().at(1).toString()});
    }
    for (const QJsonValue& value : object.value("parts").toArray()) {
        const QJsonObject part = value.toObject();
        // Part content arrives base64-encoded in the JSON and is decoded to raw bytes here.
        parsed.parts.append(Parsed::Part{part.value("content_type").toString(), part.value("charset").toString(),
                                         part.value("filename").toString(), part.value("disposition").toString(),
                                         part.value("transfer_encoding").toString(),
                                         QByteArray::fromBase64(part.value("content_b64").toString().toLatin1())});
    }
    for (const QJsonValue& defect : object.value("defects").toArray())
        parsed.defects << defect.toString();
    return true;
}

SmtpFixture::SmtpFixture(const QStringList& hostNames)
    : TlsTestServer(QStringLiteral("SMTP"), QStringLiteral("smtp_fixture.py"), hostNames)
{
}

bool SmtpFixture::prepare()
{
    // An existing config.json is kept, so a configuration set before start(), or before a restart,
    // is not reset to the defaults.
    return QFileInfo::exists(workFolder() + QStringLiteral("/config.json")) || setConfig(Config());
}

QStringList SmtpFixture::arguments() const
{
    // The certificate and key are the server.crt and server.key that TlsTestServer::start() made
    // in the work folder.
    return {QStringLiteral("--folder"), workFolder(),
            QStringLiteral("--cert"),   workFolder() + QStringLiteral("/server.crt"),
            QStringLiteral("--key"),    workFolder() + QStringLiteral("/server.key")};
}

bool SmtpFixture::setConfig(const Config& config)
{
    QJsonObject users;
    for (auto it = config.users.cbegin(); it != config.users.cend(); ++it)
        users.insert(it.key(), it.value());
    // Maps the enum to the string the script reads; anything other than Mail or Data becomes
    // "none".
    const char* stall = config.stall == Config::Stall::Mail   ? "mail"
                        : config.stall == Config::Stall::Data ? "data"
                                                              : "none";
    const QJsonObject object{{"users", users},
                             {"auth_require_tls", config.authRequireTls},
                             {"mechanisms", QJsonArray::fromStringList(config.mechanisms)},
                             {"refuse", QJsonArray::fromStringList(config.refuse)},
                             {"stall", QString::fromLatin1(stall)},
                             {"stall_seconds", config.stallSeconds},
                             {"max_size", config.maxSize},
                             {"smtputf8", config.smtpUtf8},
                             {"mail_refusal_lines", config.mailRefusalLines}};
    // The comma expression sets m_error and yields false in one return.
    if (!writeBytes(workFolder() + QStringLiteral("/config.json"), QJsonDocument(object).toJson()))
        return m_error = QStringLiteral("Cannot write the server configuration."), false;
    return true;
}

SmtpClient::Options SmtpFixture::clientOptions(const QStringList& hostNames, int port) const
{
    SmtpClient::Options options;
    options.caFile = caFile();
    for (const QString& host : hostNames)
        options.connectTo << QStringLiteral("%1:%2:127.0.0.1:%3").arg(host).arg(port).arg(this->port());
    return options;
}

bool SmtpFixture::writeSigningCertificate(const QString& folder, const QString& email, bool pem)
{
    TestCertificates certificates(workFolder());
    // A fresh base name per call (signer1, signer2, ...) keeps earlier signers' files in the work
    // folder as they were.
    const QString baseName = QStringLiteral("signer%1").arg(++m_signers);
    // The PKCS#12 export runs only when the p12 form is wanted.
    if (!certificates.makeSigner(email, baseName) || (!pem && !certificates.exportPkcs12(baseName)))
        return m_error = certificates.errorText(), false;
    QDir().mkpath(folder);
    // Both forms are removed first, so the folder holds only the one written now.
    QFile::remove(folder + QStringLiteral("/podpis.p12"));
    QFile::remove(folder + QStringLiteral("/podpis.pem"));
    if (!pem)
        return QFile::copy(certificates.path(baseName + QStringLiteral(".p12")),
                           folder + QStringLiteral("/podpis.p12"));
    QByteArray bundle;
    // The PEM bundle is concatenated in this order: the signer's certificate, the CA certificate,
    // then the private key.
    for (const QString& name :
         {baseName + QStringLiteral(".crt"), QStringLiteral("ca.crt"), baseName + QStringLiteral(".key")}) {
        QFile part(certificates.path(name));
        if (!part.open(QIODevice::ReadOnly))
            return m_error = QStringLiteral("Cannot read %1.").arg(name), false;
        bundle += part.readAll();
    }
    return writeBytes(folder + QStringLiteral("/podpis.pem"), bundle);
}

QList<SmtpFixture::Message> SmtpFixture::messages() const
{
    QList<Message> result;
    const QDir folder(workFolder() + QStringLiteral("/messages"));
    // Records are taken sorted by file name, which sets the order of the returned list.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile json(folder.filePath(name));
        // An unreadable record is skipped rather than ending the listing.
        if (!json.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(json.readAll()).object();
        Message message;
        message.mailFrom = entry.value("mail_from").toString();
        for (const QJsonValue& rcpt : entry.value("rcpt_tos").toArray())
            message.rcptTo << rcpt.toString();
        message.tls = entry.value("tls").toBool();
        message.authenticated = entry.value("authenticated").toBool();
        message.login = entry.value("login").toString();
        message.mechanism = entry.value("mechanism").toString();
        // The body is the .eml file with the record's base name. If it cannot be opened, data
        // stays empty but the message is still listed.
        message.file = folder.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".eml"));
        QFile data(message.file);
        if (data.open(QIODevice::ReadOnly))
            message.data = data.readAll();
        result.append(message);
    }
    return result;
}

void SmtpFixture::clearMessages()
{
    // Removes the whole messages folder, so messages() returns an empty list until the server
    // records another.
    QDir(workFolder() + QStringLiteral("/messages")).removeRecursively();
}
