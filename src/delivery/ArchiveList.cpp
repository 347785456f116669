/*
 * A paged Qt table model over sent messages, read through an ArchiveQuery built for the data
 * module. An empty search opens the query and fetches the first pageSize rows at once. A search
 * goes through find(), whose QFuture is either waited on by reopen() or watched by a
 * QFutureWatcher that passes its result to show() when it finishes. canFetchMore and fetchMore
 * append further pages as the view scrolls. Failures become a user message, either in m_error or
 * through readFailed for reads the view starts. close() and every new start drop the watcher, so a
 * stale search result never reaches the rows.
 */
#include "delivery/ArchiveList.h"

#include "delivery/ArchivePassword.h"
#include "platform/Errors.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"

ArchiveList::ArchiveList(QObject* parent) : QAbstractTableModel(parent) {}

ArchiveList::~ArchiveList() = default;

void ArchiveList::setDataModule(TDataModule1* dataModule)
{
    // Ends any search and read on the old module before its query is replaced.
    close();
    m_dataModule = dataModule;
    // A null module leaves no query, and every read then ends with an empty list.
    m_query = dataModule ? std::make_unique<ArchiveQuery>(*dataModule) : nullptr;
}

QString ArchiveList::searchRefusal(const QString& text)
{
    // The length is counted in QString units. A text one unit over the limit is refused, with both
    // counts given in the message.
    if (text.size() <= ArchiveQuery::longestSearchText)
        return QString();
    return QStringLiteral("Tekst do wyszukania jest za długi: ma %1 znaków, a wyszukać można tekst najwyżej %2 "
                          "znaków. Skróć go i wyszukaj ponownie.")
        .arg(text.size())
        .arg(ArchiveQuery::longestSearchText);
}

bool ArchiveList::search(const QString& text)
{
    const QString refusal = searchRefusal(text);
    if (!refusal.isEmpty()) {
        // The refusal goes to m_error, while the search text and the rows stay as they were.
        m_error = refusal;
        return false;
    }
    m_searchText = text;
    return reopen();
}

bool ArchiveList::reopen()
{
    // startReopen either finishes an empty-search read itself or leaves a search running with
    // m_searching set.
    startReopen();
    if (m_searching) {
        // result() blocks until the search finishes. The watcher is disconnected before control
        // returns to the event loop, so the handler connected in startReopen cannot take the same
        // result too.
        const ArchiveQuery::Found found = m_watcher->future().result();
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
        m_searching = false;
        return show(found);
    }
    // For an empty search, or with no query, success is whether m_error was left empty.
    return m_error.isEmpty();
}

bool ArchiveList::startSearch(const QString& text)
{
    const QString refusal = searchRefusal(text);
    if (!refusal.isEmpty()) {
        m_error = refusal;
        return false;
    }
    m_searchText = text;
    startReopen();
    return true;
}

void ArchiveList::startReopen()
{
    // A previous search's watcher is disconnected and released, so its result is ignored when it
    // comes.
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_searching = false;
    m_error.clear();
    // The list empties at once, before any read starts.
    beginResetModel();
    m_rows.clear();
    endResetModel();
    if (!m_query) {
        // With no query the read finishes here, and readDone comes before the call returns.
        emit readDone(true);
        return;
    }
    if (m_searchText.isEmpty()) {
        bool read = true;
        beginResetModel();
        try {
            // An empty search opens the query with a null text and reads the first page
            // synchronously, within a single reset.
            m_query->open(QString());
            m_rows = m_query->fetch(pageSize);
        } catch (const PlatformError& error) {
            // On error the query is closed and the rows stay empty; readDone(false) follows, with
            // the message in m_error.
            m_query->close();
            m_rows.clear();
            m_error = readError(error.text());
            read = false;
        }
        endResetModel();
        emit readDone(read);
        return;
    }
    QFuture<ArchiveQuery::Found> future;
    try {
        // find() may raise before any thread starts; that ends the read as a failure.
        future = m_query->find(m_searchText);
    } catch (const PlatformError& error) {
        fail(error.text());
        emit readDone(false);
        return;
    }
    m_searching = true;
    m_watcher = new QFutureWatcher<ArchiveQuery::Found>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this] {
        const ArchiveQuery::Found found = m_watcher->future().result();
        m_watcher->deleteLater();
        m_watcher = nullptr;
        m_searching = false;
        // A cancelled search leaves the list empty and emits no readDone.
        if (found.cancelled)
            return;
        emit readDone(show(found));
    });
    // The future is set after the connection, so even a future that has already finished still
    // reaches the handler.
    m_watcher->setFuture(future);
}

bool ArchiveList::show(const ArchiveQuery::Found& found)
{
    // A search error takes precedence over cancellation. A cancelled search gives true and leaves
    // the list empty.
    if (!found.error.isEmpty())
        return fail(found.error);
    if (found.cancelled)
        return true;
    beginResetModel();
    try {
        m_query->open(found);
        m_rows = m_query->fetch(pageSize);
    } catch (const PlatformError& error) {
        m_query->close();
        m_rows.clear();
        // The open reset is ended before fail() begins its own.
        endResetModel();
        return fail(error.text());
    }
    endResetModel();
    return true;
}

bool ArchiveList::fail(const QString& detail)
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    m_error = readError(detail);
    return false;
}

bool ArchiveList::searchWaitsForTexts() const
{
    // False when there is no query.
    return m_query && !m_query->textsReady();
}

void ArchiveList::close()
{
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_searching = false;
    // The rows already read stay in the model.
    if (m_query)
        m_query->close();
}

QString ArchiveList::readError(const QString& detail)
{
    return QStringLiteral("Nie udało się odczytać listy wysłanych wiadomości z bazy danych programu. Spróbuj "
                          "ponownie; jeśli błąd się powtórzy, uruchom program jeszcze raz.\n\n") +
           detail;
}

bool ArchiveList::canFetchMore(const QModelIndex& parent) const
{
    // Only the root has further rows, and only while the query reports rows left.
    return !parent.isValid() && m_query && !m_query->atEnd();
}

void ArchiveList::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    QList<ArchiveQuery::Row> rows;
    try {
        rows = m_query->fetch(pageSize);
    } catch (const PlatformError& error) {
        // fetchMore is called by the view and returns nothing, so the failure goes out through
        // readFailed; the rows already read stay.
        m_query->close();
        emit readFailed(readError(error.text()));
        return;
    }
    if (rows.isEmpty())
        return;
    // Example: with 100 rows shown and a page of 37, view rows 100 to 136 are inserted.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
}

void ArchiveList::setShowPasswords(bool shown)
{
    if (shown == m_showPasswords)
        return;
    m_showPasswords = shown;
    // Only the password column is repainted, across every row.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, Password), index(int(m_rows.size()) - 1, Password), {Qt::DisplayRole});
}

FileList ArchiveList::fileList(int index)
{
    FileList list;
    if (!m_query || index < 0 || index >= m_rows.size())
        return list;
    ArchiveQuery::ListView stored;
    try {
        stored = m_query->listView(m_rows.at(index).FILE_ID);
    } catch (const PlatformError& error) {
        emit readFailed(readError(error.text()));
        return list;
    }
    if (!stored.LISTVIEW_STREAM)
        return list;
    // The pictures are loaded only when the list itself was read from the stream.
    if (LVLoadFromStream(list, *stored.LISTVIEW_STREAM, true))
        ImagelistLoadImages(stored.LISTVIEW_IMAGES, list.images);
    return list;
}

int ArchiveList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ArchiveList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ArchiveList::data(const QModelIndex& index, int role) const
{
    // Display and tooltip roles give the same text.
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const ArchiveQuery::Row& row = m_rows.at(index.row());
    switch (index.column()) {
    case MailAddress:
        return row.MAIL_ADDRESS;
    case Name:
        return row.NAME;
    case Password:
        return ArchivePassword::columnText(row.PASSWORD, m_showPasswords);
    case SendDate:
        // A missing or invalid date shows an empty cell.
        return row.SEND_DATE.isValid() ? row.SEND_DATE.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
    case Body:
        return row.BODY;
    case Subject:
        return row.SUBJECT;
    case FileId:
        return row.FILE_ID;
    case Size:
        // A missing size shows an empty cell rather than 0.
        return row.SIZE ? QVariant(*row.SIZE) : QVariant();
    case Sha1:
        return row.SHA1;
    case PhoneNumbers:
        return row.PHONE_NUMBERS;
    default:
        return QVariant();
    }
}

QVariant ArchiveList::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList captions{QStringLiteral("Adres odbiorcy"), QStringLiteral("Nazwa pliku"),
                                      QStringLiteral("Hasło"),          QStringLiteral("Data wysłania"),
                                      QStringLiteral("Treść"),          QStringLiteral("Temat"),
                                      QStringLiteral("ID pliku"),       QStringLiteral("Rozmiar pliku"),
                                      QStringLiteral("SHA1 pliku"),     QStringLiteral("Odbiorcy wiadomości z hasłem")};
    // The captions follow the order of the Column enum: ten captions for ten columns.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions.size())
        return captions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
