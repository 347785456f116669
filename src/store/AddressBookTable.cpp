/*
 * Keeps the address book's entries in step with the ADDRESS_BOOK table through the shared data
 * module. readAll maps the book query's columns by name into entries, while insert, update and
 * remove write through the write transaction and then commit it. The column names, the Field enum
 * and field/setField line up by index, so every loop over fieldCount handles NAME, EMAIL and SMS
 * in that order. addFrom checks both typed texts with problem before inserting anything, so a text
 * the book cannot hold leaves the table untouched.
 */
#include "store/AddressBookTable.h"

#include "platform/Ansi.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "store/TDataModule1.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace {

// Indexed by Field, so the order must stay Name, Email, Sms: readAll and insert pair each column
// with field(entry, Field(i)), and update binds the values in the order of its SET list.
const char* const columnNames[AddressBookTable::fieldCount] = {"NAME", "EMAIL", "SMS"};

// A null text stays a database null; anything else is bound as the code page holds it.
QVariant bound(const QString& text)
{
    if (text.isNull())
        return QVariant(QMetaType::fromType<QString>());
    return TDataModule1::bindableText(text);
}

QString textOf(const QVariant& value)
{
    // A null column comes back as a null QString, keeping the null/empty difference that bound()
    // writes.
    return value.isNull() ? QString() : value.toString();
}

} // namespace

AddressBookTable::AddressBookTable(TDataModule1& dataModule) : m_dataModule(dataModule) {}

QList<AddressBookEntry> AddressBookTable::readAll()
{
    QSqlQuery query(m_dataModule.default_trans());
    query.setForwardOnly(true);
    if (!query.exec(TDataModule1::queryStatement(QStringLiteral("address_book_query"))))
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    const QSqlRecord record = query.record();
    // The columns are looked up by name once, before the first row, so the order of the query's
    // select list does not matter.
    const int idAt = record.indexOf(QStringLiteral("ID"));
    int fieldAt[fieldCount];
    for (int i = 0; i < fieldCount; ++i)
        fieldAt[i] = record.indexOf(QString::fromLatin1(columnNames[i]));

    QList<AddressBookEntry> entries;
    while (query.next()) {
        AddressBookEntry entry;
        entry.id = query.value(idAt).toLongLong();
        for (int i = 0; i < fieldCount; ++i)
            setField(entry, Field(i), textOf(query.value(fieldAt[i])));
        entries.append(entry);
    }
    return entries;
}

qint64 AddressBookTable::insert(const AddressBookEntry& entry)
{
    QVariantMap values;
    for (int i = 0; i < fieldCount; ++i)
        values.insert(QString::fromLatin1(columnNames[i]), bound(field(entry, Field(i))));
    // Only the three text columns are stored; entry.id is not used, and the new ID is handed back
    // only after commit() returns.
    const qint64 id = m_dataModule.insertRow(QStringLiteral("ADDRESS_BOOK"), values);
    commit();
    return id;
}

void AddressBookTable::update(const AddressBookEntry& entry)
{
    // The bind values below are positional: NAME, EMAIL and SMS from the field loop, then the ID
    // for the WHERE clause.
    m_dataModule.startWriteTransaction();
    QSqlQuery query(m_dataModule.default_write_trans());
    if (!query.prepare(QStringLiteral("UPDATE ADDRESS_BOOK SET NAME = ?, EMAIL = ?, SMS = ? WHERE ID = ?")))
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    for (int i = 0; i < fieldCount; ++i)
        query.addBindValue(bound(field(entry, Field(i))));
    query.addBindValue(entry.id);
    if (!query.exec())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    // A change that reached no row would otherwise pass for a stored one.
    if (query.numRowsAffected() == 0)
        throw PlatformError(
            QStringLiteral("Wpisu książki adresowej o numerze %1 nie ma już w bazie danych.").arg(entry.id));
    query.finish();
    commit();
}

void AddressBookTable::remove(qint64 id)
{
    m_dataModule.startWriteTransaction();
    QSqlQuery query(m_dataModule.default_write_trans());
    if (!query.prepare(QStringLiteral("DELETE FROM ADDRESS_BOOK WHERE ID = ?")))
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    // A missing ID deletes nothing and, unlike update, raises no error.
    query.addBindValue(id);
    if (!query.exec())
        throw PlatformError(TDataModule1::errorText(query.lastError()));
    query.finish();
    commit();
}

bool AddressBookTable::addFrom(Dialogs& dialogs, const QString& fileTo, const QString& passTo)
{
    // Empty edits are stored as empty texts, not as nulls.
    const QString file = fileTo.isNull() ? QStringLiteral("") : fileTo;
    const QString pass = passTo.isNull() ? QStringLiteral("") : passTo;
    // Both texts are checked before anything is stored, the file recipients first: when both fail,
    // only the file field's reason is shown.
    for (const QString& reason :
         {problem(file, QStringLiteral("Odbiorca pliku (adres email)")),
          problem(pass, QStringLiteral("Odbiorca hasła (telefon komórkowy lub adres email)"))}) {
        if (!reason.isEmpty()) {
            dialogs.message(reason);
            return false;
        }
    }
    // Name and email both take the file recipients' text; the -1 is ignored by insert, which
    // returns the generated ID.
    insert({-1, file, file, pass});
    dialogs.message(QStringLiteral("Dodano do książki adresowej!"));
    return true;
}

QString AddressBookTable::field(const AddressBookEntry& entry, Field which)
{
    switch (which) {
    case Name:
        return entry.name;
    case Email:
        return entry.email;
    case Sms:
        return entry.sms;
    }
    // Reached only for a value outside the enum, such as Field(3).
    return QString();
}

void AddressBookTable::setField(AddressBookEntry& entry, Field which, const QString& text)
{
    switch (which) {
    case Name:
        entry.name = text;
        break;
    case Email:
        entry.email = text;
        break;
    case Sms:
        entry.sms = text;
        break;
    }
}

QString AddressBookTable::problem(const QString& text, const QString& label)
{
    QStringList foreign;
    // Walking by code points keeps a surrogate pair together, so it is checked and listed as one
    // character.
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        // A character counts as foreign when Ansi::representable changes it; each is listed once,
        // in the order it first appears.
        if (Ansi::representable(one) != one && !foreign.contains(one))
            foreign << one;
    }
    if (!foreign.isEmpty())
        return QStringLiteral("Pole „%1” zawiera znaki, których nie można zapisać w książce adresowej: %2\n"
                              "Usuń je lub zastąp innymi.")
            .arg(label, foreign.join(QLatin1Char(' ')));
    // The characters are checked first, so a text that is both foreign and too long gets the
    // character message. Length counts QString units: a 256-unit text gives the message with 255
    // and 256.
    if (text.size() > maxLength)
        return QStringLiteral("Pole „%1” może mieć najwyżej %2 znaków, a ma %3.\nSkróć je przed zapisaniem.")
            .arg(label)
            .arg(maxLength)
            .arg(text.size());
    return QString();
}

void AddressBookTable::commit()
{
    // Commits only when a write transaction is open, so a call with none open does nothing.
    if (m_dataModule.writeTransactionActive())
        m_dataModule.commitWriteTransaction();
}
