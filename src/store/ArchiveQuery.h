#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtGlobal>

#include <atomic>
#include <memory>
#include <optional>

class QSqlQuery;
class TDataModule1;

// The reads of the archive page: the sent e-mails with their packages, one package's file
// list, and one package with its bytes. The only code that names the FILES and EMAILS
// columns for these reads. The rows are read through default_trans with bound parameters.
// A search finds its keys off the window thread, in the copy of the searched texts kept in
// memory (see PackageTexts); the rows are then read by those keys, a page of packages at a
// time, in the archive's order. Database errors are raised as PlatformError.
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

    // What a search found: the packages in the archive's order, newest first; those found
    // by their own texts or a password recipient show all their e-mails, the others only
    // the e-mails found by their recipients.
    struct Found
    {
        QList<qint32> packages;
        QSet<qint32> whole;
        QHash<qint32, QList<qint32>> emails; // package -> e-mails found, for the others
        QString error;                       // the database's, when the search failed
        bool cancelled = false;
    };

    // The longest search text: with a "%" on either side it fills the search's parameter.
    static constexpr int longestSearchText = 7998;

    explicit ArchiveQuery(TDataModule1& dataModule);
    ~ArchiveQuery();

    // The statement of the rows: every row, or (searching) the rows of some packages by
    // their keys.
    static QString statement(bool searching);

    // Starts a search for the text on other threads and returns at once; the text is
    // matched as given, "%" and "_" acting as wildcards, against the recipients, the
    // archive's name and path, its list of source paths and the password recipients. A
    // search not finished yet gives up when the next starts or on close(). A text longer
    // than longestSearchText raises PlatformError.
    QFuture<Found> find(const QString& searchText);
    // Whether the packages' texts are in memory, so that a search need not wait for them.
    bool textsReady();
    // Starts reading the packages' texts in the background, for the searches to come.
    void prepareSearch();

    // Starts reading the rows, newest package first: every row for an empty text, and
    // otherwise what find() finds, waiting for it. The read stays open, holding its
    // transaction, until it reaches the end, close() or the next open().
    void open(const QString& searchText);
    // Starts reading the rows of what a search found.
    void open(const Found& found);
    // Up to count further rows of the open read; fewer only at its end.
    QList<Row> fetch(int count);
    bool atEnd() const;
    // Ends the read and a search not finished yet.
    void close();
    // The same; done by itself before the data module disconnects.
    void release();

    // Every row at once.
    QList<Row> rows(const QString& searchText);

    // The file list of the FILES row of that ID; empty when there is none.
    ListView listView(qint32 fileId);

    // The FILES row of that ID with its bytes; unset when there is none.
    std::optional<Package> package(qint32 fileId);

private:
    static QString rowsStatement(const QString& where, bool byKey = false);
    // The statement of the rows of those packages, whole or by the e-mails found.
    static QString keyedStatement(const QList<qint32>& packages, const QList<qint32>& whole,
                                  const QList<qint32>& emails);
    // Opens the query of the next packages found; false when none are left.
    bool openNextPackages();

    TDataModule1& m_dataModule;
    std::unique_ptr<QSqlQuery> m_query;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QMetaObject::Connection m_disconnecting;
    // A search's rows being read by keys.
    std::optional<Found> m_found;
    qsizetype m_nextPackage = 0;
};
