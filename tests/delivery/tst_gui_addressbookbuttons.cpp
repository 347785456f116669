/*
 * Drives the main window's address-book buttons through the GUI against a freshly created
 * database. Started builds the main window, the address-book window and the data module together,
 * and showing it runs the start-up that creates the database. ScriptedDialogs answers each modal
 * window and message in the order the test queued them, so every expectation must be queued before
 * the click that raises it. Results are read from the recipient edits, from the table the window
 * shows, and from the database through isql.
 */
#include "delivery/AddressBookModel.h"
#include "delivery/widgets/TfrmOdbiorca.h"
#include "model/AppState.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "shell/widgets/Tmain.h"
#include "store/AddressBookTable.h"
#include "store/TDataModule1.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Marker in the data rows meaning the edit must still hold the text set before the click, so the
// same check covers edits a button should leave alone.
const QString kUntouched = QStringLiteral("<untouched>");
const QString kOldFileTo = QStringLiteral("stary@example.com");
const QString kOldPassTo = QStringLiteral("+48600999999");

// The main window with the address book window, as the program starts them, on a
// database that the start-up creates.
struct Started
{
    // With show false the window is never shown, so the start-up never runs and no database is
    // attached.
    explicit Started(bool show = true)
    {
        // The address-book window and data module take the third and fourth slots; the other
        // windows are not needed by these tests and stay null.
        main.setWindows({nullptr, nullptr, &frmOdbiorca, &dataModule, nullptr});
        if (!show)
            return;
        // Showing the main window creates the database and reports it with this message, so it
        // must be queued before show or the scripted dialogs would meet an unexpected message.
        dialogs.expectMessage(QStringLiteral("Baza danych została utworzona. ") + Paths::databasePath());
        main.show();
    }

    QLineEdit* fileTo() { return findControl<QLineEdit>(main, "file_to_edt"); }
    QLineEdit* passTo() { return findControl<QLineEdit>(main, "pass_to_edt"); }

    // The stored rows as "NAME|EMAIL|SMS", read by isql once our connections are closed.
    QStringList stored()
    {
        // Every connection is closed first so the external tool reads what was committed.
        dataModule.disconnectAll();
        return Isql::query(Paths::databasePath(),
                           QStringLiteral("SELECT COALESCE(NAME, '<null>') || '|' || COALESCE(EMAIL, '<null>') || "
                                          "'|' || COALESCE(SMS, '<null>') FROM ADDRESS_BOOK ORDER BY ID;"));
    }

    // Members are built in declaration order: the log before the data module that takes it,
    // dialogs and state before the main window, and the main window before the address-book window
    // built with its address.
    MemoryEventLog log;
    TDataModule1 dataModule{log};
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main{dialogs, state, {}};
    TfrmOdbiorca frmOdbiorca{&main};
};

} // namespace

// The sending page's recipient buttons: choosing from the address book into the recipient
// edits, and adding the typed recipients to the book.
class TestAddressBookButtons : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Deleting the database file makes each test's start-up create a new, empty book.
        QFile::remove(Paths::databasePath());
        SettingsFixture::writeUpdateInfoFile(SettingsFixture::makerSettings());
    }

    void buttonsFillTheEditsOfTheirMode_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileTo");
        QTest::addColumn<QString>("passTo");
        // Each button opens the same window in its own kind. The combined button fills both edits,
        // and each single button fills only its own edit.
        QTest::newRow("file and password")
            << "address_book_btn" << TfrmOdbiorca::fileAndPasswordKind() << "b@example.com"
            << "+48600000002";
        QTest::newRow("file only") << "address_book_file_btn" << TfrmOdbiorca::fileKind() << "b@example.com"
                                   << kUntouched;
        QTest::newRow("password only") << "address_book_pass__btn" << TfrmOdbiorca::passKind() << kUntouched
                                       << "+48600000002";
    }

    void buttonsFillTheEditsOfTheirMode()
    {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QFETCH(QString, fileTo);
        QFETCH(QString, passTo);

        // Entry A becomes row 0 and entry B row 1, so the click on row 1 below chooses B.
        Started started;
        AddressBookTable table(started.dataModule);
        table.insert({-1, QStringLiteral("A"), QStringLiteral("a@example.com"), QStringLiteral("+48600000001")});
        table.insert({-1, QStringLiteral("B"), QStringLiteral("b@example.com"), QStringLiteral("+48600000002")});
        started.fileTo()->setText(kOldFileTo);
        started.passTo()->setText(kOldPassTo);

        // The kind is read while the window is open, inside the callback that stands in for its
        // modal run.
        QString shownKind;
        started.dialogs.expectModal([&](QDialog* window) {
            window->show();
            if (!QTest::qWaitForWindowExposed(window))
                QTest::qFail("the address book window was not shown", __FILE__, __LINE__);
            shownKind = started.frmOdbiorca.kind;
            // The second entry becomes the current row, and is chosen.
            auto* grid = findControl<QTableView>(*window, "rDBGrid_MS1");
            // Clicking the name cell makes row 1 current before choose is pressed, so the chosen
            // entry is B and not the first row.
            const QRect name = grid->visualRect(grid->model()->index(1, AddressBookModel::NameColumn));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, name.center());
            QTest::mouseClick(findControl<QPushButton>(*window, "choose_btn"), Qt::LeftButton);
            // The window's result after the button press is returned as the answer of its modal
            // run.
            return window->result();
        });
        // qPrintable's buffer lives only for this full expression, which is long enough for the
        // control lookup.
        QTest::mouseClick(findControl<QPushButton>(started.main, qPrintable(button)), Qt::LeftButton);

        QVERIFY(started.dialogs.allAnswered());
        QCOMPARE(shownKind, kind);
        // After choosing, the window must be closed again and not left on screen.
        QVERIFY(!started.frmOdbiorca.isVisible());
        QCOMPARE(started.fileTo()->text(), fileTo == kUntouched ? kOldFileTo : fileTo);
        QCOMPARE(started.passTo()->text(), passTo == kUntouched ? kOldPassTo : passTo);
    }

    void closingWithoutChoosingKeepsTheEdits()
    {
        Started started;
        started.fileTo()->setText(kOldFileTo);
        started.passTo()->setText(kOldPassTo);
        started.dialogs.expectModal([&](QDialog* window) {
            window->show();
            // Pressing close without a current choice must return a result that writes nothing
            // into the edits.
            QTest::mouseClick(findControl<QPushButton>(*window, "close_btn"), Qt::LeftButton);
            return window->result();
        });
        QTest::mouseClick(findControl<QPushButton>(started.main, "address_book_btn"), Qt::LeftButton);
        QVERIFY(started.dialogs.allAnswered());
        QCOMPARE(started.fileTo()->text(), kOldFileTo);
        QCOMPARE(started.passTo()->text(), kOldPassTo);
    }

    void addingStoresTheTypedRecipients()
    {
        Started started;
        // Keys are typed rather than set so that any reaction of the edits to typing also runs
        // before the add.
        QTest::keyClicks(started.fileTo(), QStringLiteral("jan@example.com, ewa@example.com"));
        QTest::keyClicks(started.passTo(), QStringLiteral("+48600000003"));
        started.dialogs.expectMessage(QStringLiteral("Dodano do książki adresowej!"));
        QTest::mouseClick(findControl<QPushButton>(started.main, "PNGSpeedButton3"), Qt::LeftButton);
        // Twice: nothing checks for an entry already there.
        started.dialogs.expectMessage(QStringLiteral("Dodano do książki adresowej!"));
        QTest::mouseClick(findControl<QPushButton>(started.main, "PNGSpeedButton3"), Qt::LeftButton);
        QVERIFY(started.dialogs.allAnswered());

        // The window shows the new entries at its next show.
        QStringList names;
        // The window is opened again to show that it reads the book anew and not a list kept from
        // an earlier show.
        started.dialogs.expectModal([&](QDialog* window) {
            window->show();
            const QAbstractItemModel* model = findControl<QTableView>(*window, "rDBGrid_MS1")->model();
            for (int row = 0; row < model->rowCount(); ++row)
                names << model->index(row, AddressBookModel::EmailColumn).data().toString();
            QTest::mouseClick(findControl<QPushButton>(*window, "close_btn"), Qt::LeftButton);
            return window->result();
        });
        QTest::mouseClick(findControl<QPushButton>(started.main, "address_book_file_btn"), Qt::LeftButton);
        QVERIFY(started.dialogs.allAnswered());
        // Both adds show up, each with the whole typed text as one address.
        QCOMPARE(names, QStringList(2, QStringLiteral("jan@example.com, ewa@example.com")));

        // The typed file recipients go into both NAME and EMAIL, and the typed phone number goes
        // into SMS.
        const QString row = QStringLiteral("jan@example.com, ewa@example.com|jan@example.com, ewa@example.com|"
                                           "+48600000003");
        QCOMPARE(started.stored(), QStringList({row, row}));
    }

    void addingWhatTheBookCannotHoldStoresNothing()
    {
        Started started;
        // 256 characters is more than the book takes, as the expected message naming the
        // file-recipient field and the empty table both show.
        started.fileTo()->setText(QString(256, QLatin1Char('a')));
        started.dialogs.expectMessage(QStringLiteral("Odbiorca pliku (adres email)"));
        QTest::mouseClick(findControl<QPushButton>(started.main, "PNGSpeedButton3"), Qt::LeftButton);
        QVERIFY(started.dialogs.allAnswered());
        // An empty list means the failed add left no partial row.
        QCOMPARE(started.stored(), QStringList());
    }

    void withoutDatabaseTheButtonsOnlyTellSo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString open = QStringLiteral("Nie można otworzyć książki adresowej: baza danych programu jest "
                                            "niedostępna.");
        // Each of the three opening buttons gives the same message; the add button has its own.
        QTest::newRow("address_book_btn") << "address_book_btn" << open;
        QTest::newRow("address_book_file_btn") << "address_book_file_btn" << open;
        QTest::newRow("address_book_pass__btn") << "address_book_pass__btn" << open;
        QTest::newRow("PNGSpeedButton3") << "PNGSpeedButton3"
                                         << QStringLiteral("Nie można dodać odbiorców do książki adresowej: baza "
                                                           "danych programu jest niedostępna.");
    }

    void withoutDatabaseTheButtonsOnlyTellSo()
    {
        QFETCH(QString, button);
        QFETCH(QString, message);
        // Not shown: the start-up that attaches the database has not run.
        Started started(false);
        // The edit is filled so the last check can show that a failing button does not touch it.
        started.fileTo()->setText(kOldFileTo);
        started.dialogs.expectMessage(message);
        // click() is used instead of a mouse event because the window was never shown.
        findControl<QPushButton>(started.main, qPrintable(button))->click();
        QVERIFY(started.dialogs.allAnswered());
        // Exactly one prompt: the button only reports the missing database and shows no window or
        // second message.
        QCOMPARE(started.dialogs.shown.size(), 1);
        QCOMPARE(started.fileTo()->text(), kOldFileTo);
    }
};

VELMORA_GUI_TEST_MAIN(TestAddressBookButtons)

#include "tst_gui_addressbookbuttons.moc"
