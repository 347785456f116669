#include "store/ArchiveQuery.h"

#include "platform/Ansi.h"
#include "platform/Errors.h"
#include "store/TDataModule1.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString orderLine = QStringLiteral("ORDER BY");

// Wide enough for any pattern a user types; without the cast a parameter takes the size
// of the column it is compared with, and a longer text would fail the whole search.
const QString pattern = QStringLiteral("CAST(? AS VARCHAR(8000))");
constexpr int conditions = 5;

QString errorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

void run(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    query.setForwardOnly(true);
    if (!query.prepare(statement))
        throw PlatformError(errorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw PlatformError(errorText(query.lastError()));
}

std::optional<QByteArray> bytesOrNull(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

ArchiveQuery::ArchiveQuery(TDataModule1& dataModule) : m_dataModule(dataModule) {}

QString ArchiveQuery::statement(bool searching)
{
    QString text = TDataModule1::archiveStatement();
    if (!searching)
        return text;

    // The conditions go between the join and the ordering.
    const qsizetype order = text.lastIndexOf(orderLine);
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), order) + 1;
    const QString where = QStringLiteral("WHERE 1=1\n"
                                         "AND (EMAILS.MAIL_ADDRESS LIKE %1\n"
                                         "OR FILES.NAME LIKE %1\n"
                                         "OR FILES.SOURCE_FILE LIKE %1\n"
                                         "OR FILES.FILE_CONTENT LIKE %1\n"
                                         "OR FILES.ID IN (SELECT FILE_ID FROM SMSES WHERE PHONE_NUMBER LIKE %1)\n"
                                         ")\n")
                              .arg(pattern);
    text.insert(lineStart, where);
    return text;
}

QList<ArchiveQuery::Row> ArchiveQuery::rows(const QString& searchText)
{
    const bool searching = !searchText.isEmpty();
    QVariantList values;
    if (searching) {
        // The searched columns hold only what the code page has: a text beyond it is in no
        // row, and must not reach the database as the "?" it would be turned into.
        const QString like = QLatin1Char('%') + searchText + QLatin1Char('%');
        if (Ansi::representable(like) != like)
            return {};
        for (int i = 0; i < conditions; ++i)
            values << like;
    }

    QSqlQuery query(m_dataModule.default_trans());
    run(query, statement(searching), values);

    const QSqlRecord record = query.record();
    const int fileId = record.indexOf(QStringLiteral("FILE_ID"));
    const int mailAddress = record.indexOf(QStringLiteral("MAIL_ADDRESS"));
    const int sendDate = record.indexOf(QStringLiteral("SEND_DATE"));
    const int body = record.indexOf(QStringLiteral("BODY"));
    const int subject = record.indexOf(QStringLiteral("SUBJECT"));
    const int name = record.indexOf(QStringLiteral("NAME"));
    const int size = record.indexOf(QStringLiteral("SIZE"));
    const int sha1 = record.indexOf(QStringLiteral("SHA1"));
    const int password = record.indexOf(QStringLiteral("PASSWORD"));
    const int phoneNumbers = record.indexOf(QStringLiteral("PHONE_NUMBERS"));
    const int stream = record.indexOf(QStringLiteral("LISTVIEW_STREAM"));
    const int images = record.indexOf(QStringLiteral("LISTVIEW_IMAGES"));

    QList<Row> result;
    while (query.next()) {
        Row row;
        row.FILE_ID = query.value(fileId).toInt();
        row.MAIL_ADDRESS = query.value(mailAddress).toString();
        row.SEND_DATE = query.value(sendDate).toDateTime();
        row.BODY = query.value(body).toString();
        row.SUBJECT = query.value(subject).toString();
        row.NAME = query.value(name).toString();
        const QVariant sizeValue = query.value(size);
        if (!sizeValue.isNull())
            row.SIZE = sizeValue.toLongLong();
        row.SHA1 = query.value(sha1).toString();
        row.PASSWORD = query.value(password).toString();
        row.PHONE_NUMBERS = query.value(phoneNumbers).toString();
        row.LISTVIEW_STREAM = bytesOrNull(query.value(stream));
        row.LISTVIEW_IMAGES = query.value(images).toByteArray();
        result << row;
    }
    if (query.lastError().isValid())
        throw PlatformError(errorText(query.lastError()));
    return result;
}

std::optional<ArchiveQuery::Package> ArchiveQuery::package(qint32 fileId)
{
    QSqlQuery query(m_dataModule.default_trans());
    run(query,
        QStringLiteral("SELECT ID, NAME, \"FILE\", FILE_CONTENT, \"PASSWORD\", LISTVIEW_STREAM, LISTVIEW_IMAGES "
                       "FROM FILES WHERE ID = ?"),
        {fileId});
    if (!query.next()) {
        if (query.lastError().isValid())
            throw PlatformError(errorText(query.lastError()));
        return std::nullopt;
    }
    Package package;
    package.ID = query.value(0).toInt();
    package.NAME = query.value(1).toString();
    package.FILE = bytesOrNull(query.value(2));
    package.FILE_CONTENT = query.value(3).toString();
    package.PASSWORD = query.value(4).toString();
    package.LISTVIEW_STREAM = bytesOrNull(query.value(5));
    package.LISTVIEW_IMAGES = query.value(6).toByteArray();
    return package;
}
