/*
 * Writes the CONFIG table to an enciphered settings file and reads such a file back into the
 * database. script() builds an SQL script from the committed rows: header comments, a DELETE, and
 * one INSERT per row. exportTo() enciphers that script with TextCiphers and writes it through
 * QSaveFile. importFrom() reverses this: it checks that the bytes are Base64, deciphers them, and
 * has SettingsScript::parse() vet every statement. It then runs them all in one write transaction
 * that is committed or rolled back as a whole. Problems the user can act on are reported through
 * Dialogs and give false; unexpected database and cipher errors are thrown as PlatformError.
 */
#include "store/SettingsExport.h"

#include "platform/Ansi.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "store/SettingsScript.h"
#include "store/TDataModule1.h"
#include "store/TextCiphers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Lines end in CR LF, the last one included, in both the script and the written file.
const QString kLineEnd = QStringLiteral("\r\n");
const QString kTable = QStringLiteral("CONFIG");

// Turns one fetched value into its literal in the INSERT. A null becomes NULL, integer types bare
// decimal (587 stays 587), and anything else a quoted text built by SettingsScript::literal().
QString sqlValue(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::QByteArray: // text BLOBs arrive as the connection's UTF-8 bytes
        return SettingsScript::literal(QString::fromUtf8(value.toByteArray()));
    default:
        return SettingsScript::literal(value.toString());
    }
}

// Asks the attached engine for its version over the read connection. An error or an empty result
// raises PlatformError, so script() fails before any line is built.
QString engineVersion(TDataModule1& dataModule)
{
    QSqlQuery query(dataModule.default_trans());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE")) ||
        !query.next())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    return query.value(0).toString();
}

// A header line must stay one line, whatever a file name holds.
QString oneLine(QString text)
{
    // Each CR and each LF becomes one space, so "a\r\nb" turns into "a  b", with two spaces.
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

SettingsExport::SettingsExport(Dialogs& dialogs, TDataModule1& dataModule)
    : m_dialogs(dialogs), m_dataModule(dataModule)
{
}

QString SettingsExport::importedMessage()
{
    return QStringLiteral("Konfiguracja została wczytana!");
}

QString SettingsExport::importFailedMessage()
{
    return QStringLiteral("Wystąpił błąd przy wczytywaniu konfiguracji!");
}

QString SettingsExport::script()
{
    // The embedded engine is its own client library, so both versions are the engine's.
    const QString version = engineVersion(m_dataModule);
    // The date uses the system locale's short format; the time is always 24-hour HH:mm:ss.
    const QDateTime now = QDateTime::currentDateTime();
    // The header is SQL comment lines and two empty lines ahead of a DELETE that clears CONFIG.
    // Running the script therefore replaces every row rather than adding to them.
    QStringList lines{
        QStringLiteral("-- UniDAC version: 7.2.7"),
        QStringLiteral("-- InterBase server version: %1").arg(version),
        QStringLiteral("-- InterBase client version: %1").arg(version),
        QStringLiteral("-- Script date %1 %2")
            .arg(QLocale::system().toString(now.date(), QLocale::ShortFormat),
                 now.time().toString(QStringLiteral("HH:mm:ss"))),
        QStringLiteral("-- ") + QString(70, QLatin1Char('-')) + QLatin1Char(' '),
        QStringLiteral("-- Server: "),
        QStringLiteral("-- Database: ") + oneLine(QDir::toNativeSeparators(m_dataModule.database())),
        QString(),
        QString(),
        QStringLiteral("DELETE FROM %1;").arg(kTable),
    };

    // Committed rows only: the read connection sees nothing of the open write transaction.
    QSqlQuery query(m_dataModule.default_trans());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM ") + kTable))
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    // Each row's columns are written by position, in the order SELECT * gives them, so the INSERT
    // carries no column list.
    while (query.next()) {
        const int count = query.record().count();
        QStringList values;
        for (int i = 0; i < count; ++i)
            values << sqlValue(query.value(i));
        lines << QStringLiteral("INSERT INTO %1 VALUES (%2);").arg(kTable, values.join(QStringLiteral(", ")));
    }
    // An error while fetching ends next() just as the last row does; checking lastError() tells
    // the two apart.
    if (query.lastError().isValid())
        throw PlatformError(TDataModule1::errorText(query.lastError()));

    // Every text passes the code page the database stores, as the file always has.
    return Ansi::representable(lines.join(kLineEnd) + kLineEnd);
}

bool SettingsExport::exportTo(const QString& fileName)
{
    // A missing file is written without asking. Declining the overwrite returns false with no
    // further message.
    if (QFileInfo::exists(fileName) &&
        !m_dialogs.question(QStringLiteral("Plik %1 już istnieje. Czy zastąpić go nowym plikiem?")
                                .arg(QDir::toNativeSeparators(fileName))))
        return false;

    TextCiphers ciphers;
    QString sealed;
    // The whole script is enciphered into one text; a cipher failure is thrown rather than shown
    // to the user.
    if (!ciphers.szyfrowanie(script(), sealed))
        throw PlatformError(ciphers.lastErrorText());

    // The file holds the SMTP password under a key that every installation shares: it is the
    // user's alone, also where it replaces a file that others could read.
    QSaveFile file(fileName);
    // Each step runs only if the one before succeeded, and the first failure is reported with the
    // file's error text. The enciphered text goes out as Latin-1 bytes followed by CR LF.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write((sealed + kLineEnd).toLatin1()) < 0 || !file.commit()) {
        m_dialogs.message(QStringLiteral("Nie udało się zapisać pliku %1: %2")
                              .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    return true;
}

// Every import refusal shows the common failure message, a line break, and then the specific
// reason.
void SettingsExport::refuse(const QString& reason)
{
    m_dialogs.message(importFailedMessage() + QLatin1Char('\n') + reason);
}

bool SettingsExport::importFrom(const QString& fileName, const std::function<void()>& reload)
{
    const QString notASettingsFile =
        QStringLiteral("Plik nie jest plikiem eksportu konfiguracji programu albo jest uszkodzony.");
    const QString cut = QStringLiteral("Plik jest niekompletny – prawdopodobnie został ucięty.");

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(QStringLiteral("Nie można odczytać pliku %1: %2")
                   .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    // readAll() reports a read error only through error(), so error() is checked once the whole
    // read is done.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        refuse(QStringLiteral("Nie można odczytać pliku %1: %2")
                   .arg(QDir::toNativeSeparators(fileName), file.errorString()));
        return false;
    }
    file.close();

    // A file of nothing but whitespace is refused as empty here, because the character check below
    // would accept it.
    if (bytes.trimmed().isEmpty()) {
        refuse(QStringLiteral("Plik jest pusty."));
        return false;
    }
    // Base64, which line breaks may cut into several lines; nothing else.
    for (const char c : bytes) {
        const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                            c == '/' || c == '=';
        // One byte outside Base64 and the four whitespace characters is enough to refuse the file
        // as not an export.
        if (!base64 && c != '\r' && c != '\n' && c != ' ' && c != '\t') {
            refuse(notASettingsFile);
            return false;
        }
    }

    TextCiphers ciphers;
    QString text;
    // After the check every byte is ASCII, so reading the bytes as Latin-1 loses nothing.
    if (!ciphers.deszyfrowanie(QString::fromLatin1(bytes), text)) {
        // A Base64 text that does not give whole cipher blocks lost its end.
        refuse(cut);
        return false;
    }

    // Parsing ends before anything is executed, so a fault anywhere in the file leaves the
    // database untouched.
    const SettingsScript::Parsed parsed = SettingsScript::parse(text);
    // Each fault has its own message. Refused and SameLine name the line, and Refused also quotes
    // an excerpt of the statement.
    switch (parsed.fault) {
    case SettingsScript::Fault::None:
        break;
    case SettingsScript::Fault::Empty:
        refuse(QStringLiteral("Plik nie zawiera konfiguracji."));
        return false;
    case SettingsScript::Fault::Cut:
        refuse(cut);
        return false;
    case SettingsScript::Fault::Unreadable:
        refuse(notASettingsFile);
        return false;
    case SettingsScript::Fault::Refused:
        refuse(QStringLiteral("Plik zawiera instrukcję, której program nie wykonuje przy wczytywaniu konfiguracji "
                              "(wiersz %1): %2\nNie wykonano żadnej instrukcji z pliku.")
                   .arg(parsed.line)
                   .arg(parsed.excerpt));
        return false;
    case SettingsScript::Fault::SameLine:
        refuse(QStringLiteral("Plik zawiera kilka instrukcji w jednym wierszu (wiersz %1).\n"
                              "Nie wykonano żadnej instrukcji z pliku.")
                   .arg(parsed.line));
        return false;
    }

    // What other writers left pending is theirs, not the import's: it must not go with a
    // rollback of the import.
    m_dataModule.commitWriteTransaction();
    // A fresh write transaction now holds the import's statements and nothing else.
    m_dataModule.startWriteTransaction();
    QString failure;
    {
        QSqlQuery query(m_dataModule.default_write_trans());
        // The statements run in file order on one query; the first failure stops the rest and
        // keeps its error text.
        for (const QString& statement : parsed.statements) {
            if (!query.exec(statement)) {
                failure = TDataModule1::errorText(query.lastError());
                break;
            }
        }
    }
    if (failure.isEmpty()) {
        // The commit itself can fail. Its PlatformError is caught so that the rollback and message
        // below treat it like a failed statement.
        try {
            m_dataModule.commitWriteTransaction();
        } catch (const PlatformError& error) {
            failure = error.text();
        }
    }
    if (!failure.isEmpty()) {
        // The rollback undoes every statement already executed, so CONFIG holds either all of the
        // file or none of it.
        m_dataModule.rollbackWriteTransaction();
        refuse(failure);
        return false;
    }

    // reload runs only after a successful commit and before the success message; an empty
    // std::function is skipped.
    if (reload)
        reload();
    m_dialogs.message(importedMessage());
    return true;
}
