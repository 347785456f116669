#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <memory>
#include <optional>

class QSqlQuery;
class TDataModule1;

// The reads of the archive page: the sent e-mails with their packages, one package's file
// list, and one package with its bytes. The only code that names the FILES and EMAILS
// columns for these reads. Everything is read through default_trans with bound
// parameters, except a search's scan of the password recipients and its match of the
// packages' own texts (kept in memory, see PackageTexts), which run at the same time on a
// second read connection of its own thread; database errors are raised as PlatformError.
class ArchiveQuery
{
public:
    // One sent e-mail with its package as the grid shows it; neither the package bytes nor
    // its file list are part of it.
    struct Row
    {
        qint32 FILE_ID = 0;
        QString MAIL_ADDRESS;
        QDateTime SEND_DATE; // invalid when null
        QString BODY;
        QString SUBJECT;
        QString NAME;
        std::optional<qint64> SIZE;
        QString SHA1;
        QString PASSWORD; // stored-data cipher text
        QString PHONE_NUMBERS;
    };

    // The stored file list of a package and its pictures.
    struct ListView
    {
        std::optional<QByteArray> LISTVIEW_STREAM; // unset when null
        QByteArray LISTVIEW_IMAGES;
    };

    // One FILES row as the open and the resend need it.
    struct Package
    {
        qint32 ID = 0;
        QString NAME;
        std::optional<QByteArray> FILE; // unset when the bytes were not kept
        QString FILE_CONTENT;
        QString PASSWORD;
        std::optional<QByteArray> LISTVIEW_STREAM;
        QByteArray LISTVIEW_IMAGES;
    };

    // The longest search text: with a "%" on either side it fills the search's parameter.
    static constexpr int longestSearchText = 7998;

    explicit ArchiveQuery(TDataModule1& dataModule);
    ~ArchiveQuery();

    // The statement of the rows; when searching, with the LIKE conditions, each taking the
    // pattern as a parameter.
    static QString statement(bool searching);

    // Starts reading the rows, newest package first. An empty search text lists every row;
    // any other text, blanks included, is matched as given, "%" and "_" acting as
    // wildcards, against the recipients, the archive's name and path, its list of source
    // paths and the password recipients. A text longer than longestSearchText raises
    // PlatformError. The read stays open, holding its transaction, until it reaches the
    // end, close() or the next open(). Listing every row attaches the second connection
    // and reads the packages' texts in the background, for the searches that follow.
    void open(const QString& searchText);
    // Up to count further rows of the open read; fewer only at its end.
    QList<Row> fetch(int count);
    bool atEnd() const { return !m_query; }
    void close();
    // Closes the second connection and ends its thread; the next search attaches it again.
    // Done by itself before the data module disconnects.
    void release();

    // Every row at once.
    QList<Row> rows(const QString& searchText);

    // The file list of the FILES row of that ID; empty when there is none.
    ListView listView(qint32 fileId);

    // The FILES row of that ID with its bytes; unset when there is none.
    std::optional<Package> package(qint32 fileId);

private:
    class Scanner;

    // Up to this many password recipients and e-mails found by a search go into its
    // statement as keys.
    static constexpr int fewKeys = 32;

    static QString rowsStatement(const QString& where);
    // The statement of a search and its values.
    QString searchStatement(const QString& like, QVariantList& values);
    Scanner& scanner();

    TDataModule1& m_dataModule;
    std::unique_ptr<QSqlQuery> m_query;
    std::unique_ptr<Scanner> m_scanner;
    QMetaObject::Connection m_disconnecting;
};
