#include "delivery/ArchiveList.h"

#include "delivery/ArchivePassword.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"

ArchiveList::ArchiveList(QObject* parent) : QAbstractTableModel(parent) {}

void ArchiveList::setDataModule(TDataModule1* dataModule)
{
    m_dataModule = dataModule;
}

void ArchiveList::search(const QString& text)
{
    m_searchText = text;
    reopen();
}

void ArchiveList::reopen()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
    if (!m_dataModule)
        return;
    QList<ArchiveQuery::Row> rows = ArchiveQuery(*m_dataModule).rows(m_searchText);
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void ArchiveList::setShowPasswords(bool shown)
{
    if (shown == m_showPasswords)
        return;
    m_showPasswords = shown;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, Password), index(int(m_rows.size()) - 1, Password), {Qt::DisplayRole});
}

FileList ArchiveList::fileList(int index) const
{
    FileList list;
    const ArchiveQuery::Row& stored = m_rows.at(index);
    if (!stored.LISTVIEW_STREAM)
        return list;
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
        return row.SEND_DATE.isValid() ? row.SEND_DATE.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString();
    case Body:
        return row.BODY;
    case Subject:
        return row.SUBJECT;
    case FileId:
        return row.FILE_ID;
    case Size:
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
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions.size())
        return captions.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
