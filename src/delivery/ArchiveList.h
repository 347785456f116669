#pragma once

#include "model/FileList.h"
#include "store/ArchiveQuery.h"

#include <QAbstractTableModel>
#include <QFutureWatcher>
#include <QList>
#include <QString>

#include <memory>

class TDataModule1;

// The archive page's list of sent e-mails: the rows of the archive under the last search,
// with the columns and captions of the page's grid. The rows are read a page at a time,
// the first on opening and the others as the view asks for more (canFetchMore and
// fetchMore), so an archive of any size opens at once. The search text stays until the
// next search, so reopening the list keeps a filter in force.
class ArchiveList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { MailAddress, Name, Password, SendDate, Body, Subject, FileId, Size, Sha1, PhoneNumbers, ColumnCount };

    // The rows read at a time.
    static constexpr int pageSize = 100;

    explicit ArchiveList(QObject* parent = nullptr);
    ~ArchiveList() override;

    // The database the list reads; without one the list stays empty.
    void setDataModule(TDataModule1* dataModule);

    // Why a text cannot be searched for, for the user; empty when it can.
    static QString searchRefusal(const QString& text);

    // Sets the search text and reads the rows anew, waiting for the search. A text that
    // cannot be searched for changes nothing and gives false, with the reason in
    // errorString().
    bool search(const QString& text);
    QString searchText() const { return m_searchText; }
    // Reads the rows anew under the last search, waiting for it. On a database error the
    // list is left empty and false comes back, with the message in errorString().
    bool reopen();

    // The same without waiting: the list empties, the search runs on other threads and
    // readDone() tells when its rows are in; the list of every row is read at once, and
    // readDone() comes before the call returns. startSearch() refuses a text as search()
    // does, with false and nothing started.
    bool startSearch(const QString& text);
    void startReopen();
    // A search started and not finished yet.
    bool isSearching() const { return m_searching; }
    // Whether a search now has to wait for the packages' texts to be read.
    bool searchWaitsForTexts() const;

    // Ends the read of further rows (its transaction with it) and a search under way; the
    // rows read stay.
    void close();
    QString errorString() const { return m_error; }

    // Whether the password column shows the passwords or their stars.
    bool showPasswords() const { return m_showPasswords; }
    void setShowPasswords(bool shown);

    const ArchiveQuery::Row& row(int index) const { return m_rows.at(index); }
    // The file list of the row's package with its pictures, read from the database; empty
    // when it has none or cannot be read (then readFailed tells why).
    FileList fileList(int index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A read the view started (further rows, a row's file list) failed; the message is
    // for the user. Emitted from inside the view's calls, so a receiver that shows it
    // should do so queued.
    void readFailed(const QString& message);
    // A read started by startSearch() or startReopen() is done: its rows are in, or (false)
    // it failed, with the message in errorString().
    void readDone(bool read);

private:
    static QString readError(const QString& detail);
    // Takes in the first rows of what a search found.
    bool show(const ArchiveQuery::Found& found);
    bool fail(const QString& detail);

    TDataModule1* m_dataModule = nullptr;
    std::unique_ptr<ArchiveQuery> m_query;
    QString m_searchText;
    QString m_error;
    bool m_showPasswords = false;
    QList<ArchiveQuery::Row> m_rows;
    bool m_searching = false;
    QFutureWatcher<ArchiveQuery::Found>* m_watcher = nullptr;
};
