#include "store/TDataModule1.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"

// Placeholder bodies until the database layer lands.

TDataModule1::TDataModule1(EventLog& log, QObject* parent)
    : QObject(parent)
    , m_log(log)
{
    setObjectName(QStringLiteral("DataModule1"));
}

TDataModule1::~TDataModule1() = default;

void TDataModule1::setDatabase(const QString& path)
{
    m_path = path;
}

QString TDataModule1::database() const
{
    return m_path;
}

void TDataModule1::createdatabase(const QString&)
{
    throw PlatformError(QStringLiteral("not built yet"));
}

void TDataModule1::ensureConnected()
{
    throw PlatformError(QStringLiteral("not built yet"));
}

bool TDataModule1::isConnected() const
{
    return false;
}

void TDataModule1::disconnectAll() {}

void TDataModule1::executeUpdateDatabaseScript()
{
    ensureConnected();
}

void TDataModule1::executeDropDatabaseScript()
{
    ensureConnected();
}

void TDataModule1::update_database_scriptError(const QString& message)
{
    m_log.addEvent(QStringLiteral(" Aktualizacja struktury bazy nie powiodła się ") + message);
    m_log.showLog();
}

QSqlDatabase TDataModule1::default_trans()
{
    return {};
}

QSqlDatabase TDataModule1::default_write_trans()
{
    return {};
}

bool TDataModule1::writeTransactionActive() const
{
    return m_writeActive;
}

void TDataModule1::startWriteTransaction() {}
void TDataModule1::commitWriteTransaction() {}
void TDataModule1::rollbackWriteTransaction() {}

qint64 TDataModule1::insertRow(const QString&, const QVariantMap&)
{
    throw PlatformError(QStringLiteral("not built yet"));
}

QString TDataModule1::archiveStatement()
{
    return {};
}

QVariant TDataModule1::bindableText(const QString& text)
{
    return Ansi::representable(text);
}
