#include "platform/FirebirdFile.h"

#include "platform/Errors.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <ibase.h>

namespace {

// A parameter block for attach and create: tag, length, value.
class ParameterBlock
{
public:
    ParameterBlock() { m_bytes.append(char(isc_dpb_version1)); }

    void addFlag(char tag)
    {
        m_bytes.append(tag);
        m_bytes.append(char(0));
    }
    void addString(char tag, const QByteArray& value)
    {
        if (value.size() > 255)
            throw PlatformError(QStringLiteral("Wartość parametru połączenia z bazą danych jest za długa."));
        m_bytes.append(tag);
        m_bytes.append(char(value.size()));
        m_bytes.append(value);
    }
    void addInteger(char tag, qint32 value)
    {
        m_bytes.append(tag);
        m_bytes.append(char(4));
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.append(char((value >> shift) & 0xff));
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

QString errorText(const ISC_STATUS* status)
{
    QString text;
    const ISC_STATUS* cursor = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &cursor) > 0) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buffer);
    }
    return text.isEmpty() ? QStringLiteral("Nieznany błąd bazy danych.") : text;
}

// Names go into DDL text, so only plain identifiers are accepted.
QByteArray identifier(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!plain.match(name).hasMatch())
        throw PlatformError(QStringLiteral("Niedozwolona nazwa w definicji bazy danych: %1").arg(name));
    return name.toUpper().toLatin1();
}

ParameterBlock loginBlock(const QString& user, const QString& password)
{
    ParameterBlock block;
    // Tells the engine that the file name (and every text here) is UTF-8.
    block.addFlag(char(isc_dpb_utf8_filename));
    block.addString(char(isc_dpb_user_name), user.toUtf8());
    block.addString(char(isc_dpb_password), password.toUtf8());
    block.addString(char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));
    return block;
}

void executeImmediate(isc_db_handle& db, const QByteArray& statement)
{
    ISC_STATUS_ARRAY status{};
    isc_tr_handle transaction = 0;
    if (isc_start_transaction(status, &transaction, 1, &db, 0, nullptr))
        throw PlatformError(errorText(status));
    if (isc_dsql_execute_immediate(status, &db, &transaction, 0, statement.constData(), SQL_DIALECT_V6, nullptr)) {
        const QString text = errorText(status);
        ISC_STATUS_ARRAY ignored{};
        isc_rollback_transaction(ignored, &transaction);
        throw PlatformError(text);
    }
    if (isc_commit_transaction(status, &transaction))
        throw PlatformError(errorText(status));
}

} // namespace

void FirebirdFile::create(const QString& path, const CreateOptions& options)
{
    prepareEmbedded();
    const bool existedBefore = QFileInfo::exists(path);

    ParameterBlock block = loginBlock(options.user, options.password);
    if (options.pageSize > 0)
        block.addInteger(char(isc_dpb_page_size), options.pageSize);
    block.addInteger(char(isc_dpb_sql_dialect), options.sqlDialect);
    if (!options.defaultCharacterSet.isEmpty())
        block.addString(char(isc_dpb_set_db_charset), identifier(options.defaultCharacterSet));

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const QByteArray fileName = path.toUtf8();
    if (isc_create_database(status, 0, fileName.constData(), &db, short(block.bytes().size()),
                            block.bytes().constData(), 0)) {
        const QString text = errorText(status);
        if (db) {
            ISC_STATUS_ARRAY ignored{};
            isc_drop_database(ignored, &db);
        }
        if (!existedBefore)
            QFile::remove(path);
        throw PlatformError(text);
    }

    try {
        if (!options.defaultCollation.isEmpty()) {
            executeImmediate(db, "ALTER CHARACTER SET " + identifier(options.defaultCharacterSet) +
                                     " SET DEFAULT COLLATION " + identifier(options.defaultCollation));
        }
    } catch (...) {
        ISC_STATUS_ARRAY ignored{};
        if (isc_drop_database(ignored, &db)) {
            isc_detach_database(ignored, &db);
            QFile::remove(path);
        }
        throw;
    }

    if (isc_detach_database(status, &db))
        throw PlatformError(errorText(status));
}

void FirebirdFile::drop(const QString& path, const QString& user, const QString& password)
{
    prepareEmbedded();
    const ParameterBlock block = loginBlock(user, password);
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    const QByteArray fileName = path.toUtf8();
    if (isc_attach_database(status, 0, fileName.constData(), &db, short(block.bytes().size()),
                            block.bytes().constData()))
        throw PlatformError(errorText(status));
    if (isc_drop_database(status, &db)) {
        const QString text = errorText(status);
        ISC_STATUS_ARRAY ignored{};
        if (db)
            isc_detach_database(ignored, &db);
        throw PlatformError(text);
    }
}

void FirebirdFile::prepareEmbedded()
{
    // The embedded engine keeps its lock tables in FIREBIRD_LOCK, by default a folder
    // under /tmp that the first user to run it owns; any other user would then fail to
    // attach. A folder of the user's own, set before the engine starts, avoids that.
    // Child processes (the isql tool) inherit the setting.
    // The folder is made again at every use: the program's folder may have been unusable
    // at the first attempt and usable now.
    static QString folder;
    if (folder.isEmpty()) {
        if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
            return;
        folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                     ? Paths::programFolder() + QStringLiteral("/firebird")
                     : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                           QStringLiteral("/velmora-firebird");
        qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    }
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
