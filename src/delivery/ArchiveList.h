#pragma once

#include "model/FileList.h"
#include "store/ArchiveQuery.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

class TDataModule1;

// The archive page's list of sent e-mails: the rows of the archive statement under the
// last search, with the columns and captions of the page's grid. The search text stays
// until the next search, so reopening the list keeps a filter in force.
class ArchiveList : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { MailAddress, Name, Password, SendDate, Body, Subject, FileId, Size, Sha1, PhoneNumbers, ColumnCount };

    explicit ArchiveList(QObject* parent = nullptr);

    // The database the list reads; without one the list stays empty.
    void setDataModule(TDataModule1* dataModule);

    // Sets the search text and reads the rows anew.
    void search(const QString& text);
    QString searchText() const { return m_searchText; }
    // Reads the rows anew under the last search. On a database error (raised as
    // PlatformError) the list is left empty.
    void reopen();

    // Whether the password column shows the passwords or their stars.
    bool showPasswords() const { return m_showPasswords; }
    void setShowPasswords(bool shown);

    const ArchiveQuery::Row& row(int index) const { return m_rows.at(index); }
    // The file list of the row's package with its pictures; empty when it has none.
    FileList fileList(int index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TDataModule1* m_dataModule = nullptr;
    QString m_searchText;
    bool m_showPasswords = false;
    QList<ArchiveQuery::Row> m_rows;
};
