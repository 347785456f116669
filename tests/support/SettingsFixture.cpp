/*
 * Builds inputs for the settings tests and reads their results back. seal encrypts a value with
 * TextCiphers; writeUpdateInfoFile writes INI-style sections with CRLF line ends through
 * Ansi::fromUnicode. makerSettings seals the plain maker mail and SMS keys into [mail] and [sms]
 * sections. storedConfig reads the first CONFIG row through isql as one column=value line per
 * column.
 */
#include "support/SettingsFixture.h"

#include "platform/Ansi.h"
#include "platform/Paths.h"
#include "store/SettingsRecord.h"
#include "store/TextCiphers.h"
#include "support/Isql.h"

#include <QFile>
#include <QTest>

namespace SettingsFixture {

QString seal(const QString& plain)
{
    TextCiphers ciphers;
    QString envelope;
    // On failure the test is failed and whatever the envelope holds is returned.
    if (!ciphers.crypt_dynamic_iv(plain, envelope))
        QTest::qFail("the envelope could not be sealed", __FILE__, __LINE__);
    return envelope;
}

void writeUpdateInfoFile(const Sections& sections)
{
    // The old file is removed first, so no sections leaves no file rather than a stale one.
    QFile::remove(Paths::updateInfoPath());
    if (sections.isEmpty())
        return;
    // An [update] section with version=1.0 always comes first: {("mail", {("a", "b")})} gives
    // "[update]\r\nversion=1.0\r\n[mail]\r\na=b\r\n".
    QString text = QStringLiteral("[update]\r\nversion=1.0\r\n");
    for (const auto& [section, keys] : sections) {
        text += QLatin1Char('[') + section + QStringLiteral("]\r\n");
        for (const auto& [key, value] : keys)
            text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
    }
    QFile file(Paths::updateInfoPath());
    // Failing to open or to write fails the running test; the function still returns normally.
    if (!file.open(QIODevice::WriteOnly) || file.write(Ansi::fromUnicode(text)) < 0)
        QTest::qFail("the update information file could not be written", __FILE__, __LINE__);
}

Keys makerMailPlain()
{
    return {
        {QStringLiteral("mail_smtp_server"), QStringLiteral("smtp.producent.example")},
        {QStringLiteral("mail_smtp_user"), QStringLiteral("wysylka@producent.example")},
        {QStringLiteral("mail_smtp_password"), QStringLiteral("Hasło-Producenta 7")},
        {QStringLiteral("mail_smtp_port"), QStringLiteral("587")},
        {QStringLiteral("mail_from"), QStringLiteral("nadawca@producent.example")},
        {QStringLiteral("mail_replyto"), QStringLiteral("odpowiedzi@producent.example")},
        {QStringLiteral("mail_from_friendly_name"), QStringLiteral("Wysyłka z Łodzi")},
    };
}

Keys makerSmsPlain()
{
    return {
        {QStringLiteral("sms_api_domain"), QStringLiteral("sms.producent.example")},
        {QStringLiteral("sms_api_path"), QStringLiteral("/api/send?to={numer_telefonu}&text={tresc}")},
        {QStringLiteral("sms_api_from"), QStringLiteral("48600100200")},
    };
}

Sections makerSettings()
{
    Sections sections;
    // Sections come out as mail then sms, each key in its plain order with only the value sealed.
    for (const auto& [name, plain] :
         {qMakePair(QStringLiteral("mail"), makerMailPlain()), qMakePair(QStringLiteral("sms"), makerSmsPlain())}) {
        Keys sealed;
        for (const auto& [key, value] : plain)
            sealed.append({key, seal(value)});
        sections.append({name, sealed});
    }
    return sections;
}

QMap<QString, QString> storedConfig(const QString& database)
{
    QStringList parts;
    // One expression per column. Numbers are cast to text, and columns with maxLength 0 are cast
    // to VARCHAR(600) with CR and LF replaced, so each value stays on one output line; COALESCE
    // turns null into "<null>". A number column PORT holding 587 yields "PORT=587".
    for (const QString& column : SettingsRecord::columnNames()) {
        QString value;
        if (SettingsRecord::isNumberColumn(column))
            value = QStringLiteral("CAST(\"%1\" AS VARCHAR(12))").arg(column);
        else if (SettingsRecord::maxLength(column) == 0)
            value = QStringLiteral("REPLACE(REPLACE(CAST(\"%1\" AS VARCHAR(600)), ASCII_CHAR(13), '<CR>'), "
                                   "ASCII_CHAR(10), '<LF>')")
                        .arg(column);
        else
            value = QStringLiteral("\"%1\"").arg(column);
        parts << QStringLiteral("'%1=' || COALESCE(%2, '<null>')").arg(column, value);
    }
    // The parts are joined with a line feed into one selected value, so the single row comes back
    // as one line per column.
    const QStringList lines = Isql::query(
        database,
        QStringLiteral("SELECT FIRST 1 %1 FROM CONFIG;").arg(parts.join(QStringLiteral(" || ASCII_CHAR(10) || "))));
    QMap<QString, QString> row;
    for (const QString& line : lines) {
        // Split at the first '=', so a value may itself contain '='. Lines with no '=', or with it
        // as the first character, are skipped.
        const qsizetype at = line.indexOf(QLatin1Char('='));
        if (at > 0)
            row.insert(line.left(at), line.mid(at + 1));
    }
    return row;
}

} // namespace SettingsFixture
