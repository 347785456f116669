#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// The searchable texts of the archive kept in memory in the columns' code page, so that a
// search need not read two text BLOBs of every package, nor every e-mail and password
// recipient, from the disk: each package's own texts (the archive's name, its path and its
// list of source paths) with its place in the archive's order (INSERT_DATE, then ID), and
// the recipients of its e-mails and of its passwords.
//
// The copy is read once, on a thread of its own with a connection of its own, and then kept
// for the whole run: the program writes every FILES row itself and the embedded engine lets
// no other process attach, so the rows it is told of (added()) are all that can change. The
// texts are kept packed in blocks and searched block by block on all cores.
class PackageTexts
{
public:
    // Reads the database file at that path (not before start()).
    explicit PackageTexts(const QString& databasePath);
    // Stops the read where it stands (within a row) and closes its connection.
    ~PackageTexts();

    PackageTexts(const PackageTexts&) = delete;
    PackageTexts& operator=(const PackageTexts&) = delete;

    // Starts reading the copy in the background, unless it is read or being read; after a
    // failed read, reads it anew. Returns at once.
    void start();

    // Stops the read where it stands (within a row) and closes its connection; the copy
    // is no more read or searched. Not while another thread calls stop().
    void stop();

    enum class Table { Files, Emails, Smses };

    // Rows of a table this program has committed: read into the copy on its thread. Any
    // thread.
    void added(Table table, const QList<qint32>& ids);

    // Whether the copy is read and holds every row it was told of.
    bool isReady() const;

    // The IDs of the packages with a text the LIKE pattern matches ("%" and "_" wildcards,
    // letter case counted, as the database's LIKE does on these columns), newest first:
    // INSERT_DATE descending, then ID descending. A pattern outside the code page matches
    // nothing. Starts the read when needed and waits for it, and for the rows added before
    // the call, so never call it on the window thread; gives up (empty, cancelled set) once
    // cancelled() is true, checked while waiting. A failed read raises PlatformError.
    QList<qint32> matching(const QString& pattern, const std::function<bool()>& cancelled = {},
                           bool* wasCancelled = nullptr);

    // What a search finds beside the packages' own texts.
    struct Recipients
    {
        QList<QPair<qint32, qint32>> emails; // (EMAILS.ID, FILE_ID) of the e-mails whose recipient matches
        QList<qint32> passwordPackages;      // FILE_ID of the password recipients that match
    };

    // The e-mails and password recipients the LIKE pattern matches, as matching() matches,
    // and waiting as it does.
    Recipients matchingRecipients(const QString& pattern, const std::function<bool()>& cancelled = {},
                                  bool* wasCancelled = nullptr);

    // Puts the IDs in the archive's order, newest first, as matching() gives them; IDs the
    // copy does not hold come first. Waits as matching() does.
    void order(QList<qint32>& ids, const std::function<bool()>& cancelled = {});

    // The rows held and the memory their texts take, packed.
    qsizetype rowCount() const;
    qsizetype textBytes() const;

private:
    // What matching() and matchingRecipients() share: starts the read and waits for it as they
    // describe, then hands the compiled pattern to match under the copy's read lock. An empty
    // Result when cancelled or when the pattern lies outside the code page.
    template <typename Result, typename Match>
    Result matchWhenReady(const QString& pattern, const std::function<bool()>& cancelled, bool* wasCancelled,
                          const Match& match);

    struct State;
    std::shared_ptr<State> d;
};
