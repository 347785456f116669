#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

class Dialogs;
class TDataModule1;

// One entry of the address book: who receives the encrypted file (EMAIL) and who the
// password (SMS). Null texts are database nulls; a field may hold several recipients.
struct AddressBookEntry
{
    qint64 id = -1; // -1 until the entry is stored
    QString name;
    QString email;
    QString sms;
};

// The ADDRESS_BOOK table: reading the book and storing, changing and deleting entries.
// Every change is committed at once, together with whatever else the shared write
// transaction holds. Database errors are raised as PlatformError.
class AddressBookTable
{
public:
    enum Field { Name, Email, Sms };
    static constexpr int fieldCount = 3;
    // Every text column holds at most this many characters of the WIN1250 code page.
    static constexpr int maxLength = 255;

    explicit AddressBookTable(TDataModule1& dataModule);

    // The whole book in the table's own order.
    QList<AddressBookEntry> readAll();

    // Stores a new entry (the generator gives its ID, which is returned) and commits.
    qint64 insert(const AddressBookEntry& entry);
    // Writes the entry's texts over the stored row of its ID and commits.
    void update(const AddressBookEntry& entry);
    // Deletes the row of the ID and commits.
    void remove(qint64 id);

    // The sending page's add action: an entry named after the file recipients, holding
    // the typed texts as they are, stored and committed; then "Dodano do książki
    // adresowej!". Texts the book cannot hold give a message instead and store nothing.
    // True when the entry was stored.
    bool addFrom(Dialogs& dialogs, const QString& fileTo, const QString& passTo);

    static QString field(const AddressBookEntry& entry, Field which);
    static void setField(AddressBookEntry& entry, Field which, const QString& text);

    // Why the text cannot be stored as typed in a column of the book (too long, or with
    // characters outside WIN1250), naming the field by `label`; empty when it can.
    static QString problem(const QString& text, const QString& label);

private:
    void commit();

    TDataModule1& m_dataModule;
};
