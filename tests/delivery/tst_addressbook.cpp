/*
 * Tests the address book table and model against a fresh database that the program creates for
 * each test in a new folder. They cover which texts a column can hold and how refusals are worded,
 * adding typed recipients, the name search, and joining ticked rows into recipient lists. They
 * also cover posting, cancelling and dropping rows. Each test builds a Book, which holds the event
 * log, the data module and scripted dialogs; expected messages are queued on the dialogs before a
 * call, and allAnswered is checked after it.
 */
#include "delivery/AddressBookModel.h"
#include "platform/EventLog.h"
#include "store/AddressBookTable.h"
#include "store/TDataModule1.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDatabases.h"
#include "support/TestMain.h"

#include <QSignalSpy>

namespace {

// COALESCE turns a null column into <null>, so stored() tells a null field from an empty one. A
// seeded row with only a name reads "B|<null>|<null>", while an add with empty edits reads "||".
const QString rowsQuery = QStringLiteral(
    "SELECT COALESCE(NAME, '<null>') || '|' || COALESCE(EMAIL, '<null>') || '|' || COALESCE(SMS, '<null>') "
    "FROM ADDRESS_BOOK ORDER BY ID;");

// A database of its own for each test, made by the program.
struct Book
{
    // Every Book gets its own database file in the folder it is given, so tests share no rows.
    explicit Book(const QString& folder) : path(folder + QStringLiteral("/VELMORA.FDB"))
    {
        module.createdatabase(path);
    }

    // The stored rows as "NAME|EMAIL|SMS", read by isql once our connections are closed.
    QStringList stored()
    {
        module.disconnectAll();
        return Isql::query(path, rowsQuery);
    }

    void seed(const QList<AddressBookEntry>& entries)
    {
        // Rows are inserted through the table in list order; the tests expect names and choices in
        // that same order.
        AddressBookTable table(module);
        for (const AddressBookEntry& entry : entries)
            table.insert(entry);
    }

    QStringList shownNames(const AddressBookModel& model) const
    {
        QStringList names;
        // Names are read in the model's row order, and a nameless row gives an empty string.
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, AddressBookModel::NameColumn).data().toString();
        return names;
    }

    QString path;
    // log is declared before module because members are built in declaration order and module is
    // constructed with log.
    MemoryEventLog log;
    TDataModule1 module{log};
    ScriptedDialogs dialogs;
};

} // namespace

class TestAddressBook : public QObject
{
    Q_OBJECT

private:
    // newFolder gives every test its own folder.
    TestDatabases m_databases;

private slots:
    void textsTheBookCannotHoldAreNamed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("problem"); // a part of the message; empty when the text can be stored

        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("Polish letters") << QStringLiteral("Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ") << QString();
        QTest::newRow("255 characters") << QString(255, QLatin1Char('a')) << QString();
        // 255 Polish letters pass just as 255 ASCII letters do, so the limit counts characters.
        QTest::newRow("255 Polish characters") << QString(255, QChar(0x0105)) << QString();
        QTest::newRow("256 characters") << QString(256, QLatin1Char('a'))
                                        << QStringLiteral("najwyżej 255 znaków, a ma 256");
        // The message quotes the characters the column cannot hold, here the Cyrillic letters and,
        // in the next row, the emoji.
        QTest::newRow("Cyrillic") << QStringLiteral("Жанна <zh@example.com>") << QStringLiteral(": Ж а н");
        QTest::newRow("emoji") << QStringLiteral("Ala \U0001F600") << QStringLiteral("\U0001F600");
        // A text that is both too long and foreign is checked only for this shared wording.
        QTest::newRow("long and foreign") << QString(300, QChar(0x4E2D)) << QStringLiteral("nie można zapisać");
    }

    void textsTheBookCannotHoldAreNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, problem);
        // problem takes the text and the field caption; an empty result means the text can be
        // stored.
        const QString message = AddressBookTable::problem(text, QStringLiteral("Nazwa"));
        if (problem.isEmpty()) {
            QCOMPARE(message, QString());
        } else {
            QVERIFY2(message.contains(problem), qPrintable(message));
            QVERIFY(message.contains(QStringLiteral("„Nazwa”")));
        }
    }

    void addingTheTypedRecipientsStoresThemAsTheyAre()
    {
        Book book(m_databases.newFolder());
        AddressBookTable table(book.module);
        // Before any window read the book, twice the same, then both edits empty.
        book.dialogs.expectMessage(QStringLiteral("Dodano do książki adresowej!"))
            .expectMessage(QStringLiteral("Dodano do książki adresowej!"))
            .expectMessage(QStringLiteral("Dodano do książki adresowej!"));
        // addFrom stores the file recipients as both name and email, and the password recipients
        // as SMS, as the expected entry shows.
        QVERIFY(table.addFrom(book.dialogs, QStringLiteral("jan@example.com, ola@example.com"),
                              QStringLiteral("+48600100200; ala@example.com")));
        QVERIFY(table.addFrom(book.dialogs, QStringLiteral("jan@example.com, ola@example.com"),
                              QStringLiteral("+48600100200; ala@example.com")));
        // Empty edits still add a row, made of three empty strings rather than nulls.
        QVERIFY(table.addFrom(book.dialogs, QString(), QStringLiteral("")));
        QVERIFY(book.dialogs.allAnswered());
        const QString entry = QStringLiteral(
            "jan@example.com, ola@example.com|jan@example.com, ola@example.com|+48600100200; ala@example.com");
        // The same recipients added twice give two identical rows, so duplicates are not merged.
        QCOMPARE(book.stored(), (QStringList{entry, entry, QStringLiteral("||")}));
    }

    void addingWhatTheBookCannotHoldStoresNothing_data()
    {
        QTest::addColumn<QString>("fileTo");
        QTest::addColumn<QString>("passTo");
        QTest::addColumn<QString>("message");
        QTest::newRow("file recipients too long")
            << QString(256, QLatin1Char('a')) << QStringLiteral("+48600100200")
            << QStringLiteral("Pole „Odbiorca pliku (adres email)” może mieć najwyżej 255 znaków");
        // A refused field is named by its caption in the message.
        QTest::newRow("password recipient outside the code page")
            << QStringLiteral("jan@example.com") << QStringLiteral("иван@example.com")
            << QStringLiteral("Pole „Odbiorca hasła (telefon komórkowy lub adres email)” zawiera znaki");
    }

    void addingWhatTheBookCannotHoldStoresNothing()
    {
        QFETCH(QString, fileTo);
        QFETCH(QString, passTo);
        QFETCH(QString, message);
        Book book(m_databases.newFolder());
        book.dialogs.expectMessage(message);
        // A refused add returns false after one message and leaves the table empty.
        QVERIFY(!AddressBookTable(book.module).addFrom(book.dialogs, fileTo, passTo));
        QVERIFY(book.dialogs.allAnswered());
        QCOMPARE(book.stored(), QStringList());
    }

    void searchMatchesNamesLikeThePattern_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        const QString jan = QStringLiteral("Jan Kowalski");
        const QString anna = QStringLiteral("ANNA nowak");
        const QString zofia = QStringLiteral("Zofia Żak");
        const QString obrien = QStringLiteral("O'Brien");
        const QString percent = QStringLiteral("100% pewny");
        // An empty search shows all six seeded rows in insertion order, with the nameless one as
        // an empty name.
        QTest::newRow("empty shows everything, a nameless entry too")
            << QString() << QStringList{jan, anna, zofia, obrien, percent, QString()};
        QTest::newRow("capitals find small letters") << QStringLiteral("KOW") << QStringList{jan};
        QTest::newRow("small letters find capitals") << QStringLiteral("anna") << QStringList{anna};
        QTest::newRow("Polish capital") << QStringLiteral("ŻAK") << QStringList{zofia};
        // The search is a case-insensitive, LIKE-style match anywhere in the name. Underscore and
        // percent are wildcards, Polish capitals match small letters, and quotes and regular
        // expression characters are plain text.
        QTest::newRow("underscore is any one character") << QStringLiteral("a_n") << QStringList{anna};
        QTest::newRow("percent is any run") << QStringLiteral("j%ski") << QStringList{jan};
        // A lone percent leaves out the nameless entry, which only the empty search shows.
        QTest::newRow("a lone percent matches every name")
            << QStringLiteral("%") << QStringList{jan, anna, zofia, obrien, percent};
        QTest::newRow("single quote") << QStringLiteral("'b") << QStringList{obrien};
        // Trailing blanks are part of the pattern: no name goes on after its last letter, so
        // "kowalski " finds nothing, while "jan " matches the blank inside a name.
        QTest::newRow("blanks are not trimmed") << QStringLiteral("kowalski ") << QStringList();
        QTest::newRow("inner blank") << QStringLiteral("jan ") << QStringList{jan};
        QTest::newRow("addresses are not searched") << QStringLiteral("example") << QStringList();
        QTest::newRow("regular expression characters are plain") << QStringLiteral("n.*k") << QStringList();
    }

    void searchMatchesNamesLikeThePattern()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("Jan Kowalski"), QStringLiteral("jan@example.com"), QString()},
                   {-1, QStringLiteral("ANNA nowak"), QStringLiteral("anna@example.com"), QString()},
                   {-1, QStringLiteral("Zofia Żak"), QString(), QStringLiteral("+48600100200")},
                   {-1, QStringLiteral("O'Brien"), QString(), QString()},
                   {-1, QStringLiteral("100% pewny"), QString(), QString()},
                   {-1, QString(), QStringLiteral("bez@example.com"), QString()}});
        AddressBookModel model(book.module, book.dialogs);
        model.open();
        QVERIFY(model.setSearch(search));
        QCOMPARE(book.shownNames(model), shown);
        // After a search, the first shown row is current, or none (-1) when nothing matches.
        QCOMPARE(model.hasRow(), !shown.isEmpty());
        QCOMPARE(model.currentRow(), shown.isEmpty() ? -1 : 0);
    }

    void choiceJoinsTickedRowsInRowOrder_data()
    {
        QTest::addColumn<QList<int>>("ticks"); // in the order of ticking
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("emails");
        QTest::addColumn<QString>("smses");
        QTest::newRow("nothing ticked: the current row")
            << QList<int>{} << 1 << QStringLiteral("b@example.com") << QStringLiteral("+48600000002");
        // A current row whose fields are null gives empty strings, not null ones.
        QTest::newRow("nothing ticked: a null field is empty") << QList<int>{} << 2 << QString("") << QString("");
        // Ticked rows override the current row and are joined with ", " in row order, not ticking
        // order: ticking rows 3 then 0 gives A's values before D's.
        QTest::newRow("lower row ticked first")
            << QList<int>{3, 0} << 1 << QStringLiteral("a@example.com, d@example.com")
            << QStringLiteral("+48600000001, d@example.com");
        // A ticked row with empty fields still adds an empty item between the separators.
        QTest::newRow("empty fields give empty items")
            << QList<int>{0, 2, 3} << 0 << QStringLiteral("a@example.com, , d@example.com")
            << QStringLiteral("+48600000001, , d@example.com");
        // Rows 0 and 1 are ticked and row 0 is then unticked, so only B's values remain, although
        // row 3 is current.
        QTest::newRow("untick") << QList<int>{0, 1, -1} << 3 << QStringLiteral("b@example.com")
                                << QStringLiteral("+48600000002");
    }

    void choiceJoinsTickedRowsInRowOrder()
    {
        QFETCH(QList<int>, ticks);
        QFETCH(int, current);
        QFETCH(QString, emails);
        QFETCH(QString, smses);
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("A"), QStringLiteral("a@example.com"), QStringLiteral("+48600000001")},
                   {-1, QStringLiteral("B"), QStringLiteral("b@example.com"), QStringLiteral("+48600000002")},
                   {-1, QStringLiteral("C"), QString(), QString()},
                   {-1, QStringLiteral("D"), QStringLiteral("d@example.com"), QStringLiteral("d@example.com")}});
        AddressBookModel model(book.module, book.dialogs);
        model.open();
        for (const int row : ticks) {
            // A negative row unticks the row above its absolute value minus one.
            const QModelIndex at = model.index(row < 0 ? -row - 1 : row, AddressBookModel::TickColumn);
            QVERIFY(model.setData(at, row < 0 ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole));
        }
        // The current row is set after the ticks; as the cases show, it counts only when nothing
        // is ticked.
        QVERIFY(model.setCurrentRow(current));
        QCOMPARE(model.chosenText(AddressBookTable::Email), emails);
        QCOMPARE(model.chosenText(AddressBookTable::Sms), smses);
    }

    void choiceFromAnEmptyBookIsEmpty()
    {
        Book book(m_databases.newFolder());
        AddressBookModel model(book.module, book.dialogs);
        model.open();
        QVERIFY(!model.hasRow());
        // An empty book gives empty text for both columns, and the SMS text is also checked to be
        // non-null.
        QCOMPARE(model.chosenText(AddressBookTable::Email), QStringLiteral(""));
        QVERIFY(!model.chosenText(AddressBookTable::Sms).isNull());
    }

    void refusedPostKeepsTheRowInEditAndStoresNothing()
    {
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("Jan"), QStringLiteral("jan@example.com"), QStringLiteral("+48600100200")}});
        AddressBookModel model(book.module, book.dialogs);
        model.open();
        QSignalSpy states(&model, &AddressBookModel::stateChanged);
        // A Cyrillic letter in the SMS column puts the row into Edit state; post then refuses it
        // with a message naming the field.
        QVERIFY(model.setData(model.index(0, AddressBookModel::SmsColumn), QStringLiteral("Ж"), Qt::EditRole));
        QCOMPARE(model.state(), AddressBookModel::State::Edit);
        book.dialogs.expectMessage(QStringLiteral("Pole „SMS lub email (wysyłane hasło)” zawiera znaki"));
        QVERIFY(!model.post());
        QVERIFY(book.dialogs.allAnswered());
        // After the refusal, the row stays in Edit with the typed value; cancel then restores the
        // stored value.
        QCOMPARE(model.state(), AddressBookModel::State::Edit);
        QCOMPARE(model.index(0, AddressBookModel::SmsColumn).data().toString(), QStringLiteral("Ж"));
        model.cancel();
        QCOMPARE(model.state(), AddressBookModel::State::Browse);
        QCOMPARE(model.index(0, AddressBookModel::SmsColumn).data().toString(), QStringLiteral("+48600100200"));
        // Two state changes: into Edit on setData and back to Browse on cancel; the refused post
        // emits none.
        QCOMPARE(states.size(), 2); // into edit, back to browsing
        // The database still holds only the seeded row.
        QCOMPARE(book.stored(), QStringList{QStringLiteral("Jan|jan@example.com|+48600100200")});
    }

    void leavingARowPostsItAndLeavingAnUntouchedNewRowDropsIt()
    {
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("A"), QString(), QString()}, {-1, QStringLiteral("B"), QString(), QString()}});
        AddressBookModel model(book.module, book.dialogs);
        model.open();
        // Editing row 0 and then moving to row 1 posts the edit, so the model is back in Browse.
        QVERIFY(model.setData(model.index(0, AddressBookModel::EmailColumn), QStringLiteral("a@example.com")));
        QVERIFY(model.setCurrentRow(1));
        QCOMPARE(model.state(), AddressBookModel::State::Browse);
        // An appended row left untouched disappears when the current row moves away, bringing the
        // count from 3 back to 2.
        QVERIFY(model.append());
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(model.setCurrentRow(0));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.state(), AddressBookModel::State::Browse);
        QCOMPARE(book.stored(),
                 (QStringList{QStringLiteral("A|a@example.com|<null>"), QStringLiteral("B|<null>|<null>")}));
    }

    void aChangeToARowGoneFromTheDatabaseIsAnError()
    {
        Book book(m_databases.newFolder());
        book.seed({{-1, QStringLiteral("A"), QString(), QString()}});
        AddressBookTable table(book.module);
        // The entry is read before it is removed, so update targets an id no longer in the table
        // and must throw; QVERIFY_THROWS_EXCEPTION also accepts types derived from std::exception.
        const AddressBookEntry entry = table.readAll().value(0);
        table.remove(entry.id);
        QVERIFY_THROWS_EXCEPTION(std::exception, table.update(entry));
    }
};

VELMORA_TEST_MAIN(TestAddressBook)
#include "tst_addressbook.moc"
