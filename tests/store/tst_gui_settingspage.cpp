/*
 * Drives the settings tab of the main window through Qt Test the way a user would: clicking radio
 * buttons on their indicators, typing into edits and pressing the save, delete, export and import
 * buttons. Each case builds a fresh Started fixture, which hands the data module to the main
 * window and shows it on a newly created database. It then checks three layers together: the
 * widgets on the page, the config_query SettingsRecord with its Browse or editing state, and the
 * settings in force in AppState. ScriptedDialogs is given the expected messages, questions and
 * file names in advance, and the cases assert allAnswered once those dialogs should have appeared.
 */
#include "model/AppState.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "shell/widgets/Tmain.h"
#include "store/SettingsExport.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "store/widgets/SettingsPage.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace SettingsFixture;

namespace {

// The main window as the program starts it, on a database it creates in the program's folder.
struct Started
{
    // The order matters here. The data module goes in before show, and the creation message is
    // scripted before show, because showing the window runs the start-up that attaches the
    // database, and init has just removed its file.
    Started()
    {
        // Only the fourth slot, the data module, is filled; every other window slot stays null in
        // these tests.
        main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr});
        dialogs.expectMessage(QStringLiteral("Baza danych została utworzona. ") + Paths::databasePath());
        main.show();
    }
    // Switching the outer tab to the settings page is what fills the page from the record, so a
    // test can leave and come back to see a fresh load.
    void enterSettings()
    {
        findControl<QTabWidget>(main, "rPageControlEx1")
            ->setCurrentWidget(findControl<QWidget>(main, "konfiguracja_ts"));
    }
    // Leaving for the sending tab makes a later enterSettings count as a new visit, as
    // fallbackShowsOnTheNextVisit needs.
    void enterSending()
    {
        findControl<QTabWidget>(main, "rPageControlEx1")->setCurrentWidget(findControl<QWidget>(main, "wysylanie_ts"));
    }

    // Members are built in declaration order. The log therefore exists before the data module that
    // takes it, and dialogs and state exist before the main window that receives them; reordering
    // would pass unbuilt objects to those constructors.
    MemoryEventLog log;
    TDataModule1 dataModule{log};
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main{dialogs, state, {}};
};

// A click where a user clicks a radio button: on its indicator.
void clickRadio(QRadioButton* button)
{
    // The point is 8 pixels from the left at half the height, e.g. (8, 10) for a 20 pixel high
    // button, so the click lands on the indicator and not the caption.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// Picks the visible caption by widget kind: a group box's title, a button's text (radio buttons
// and check boxes included), or otherwise the accessible name, which is where edits and memos
// carry theirs.
QString captionOf(QWidget* control)
{
    if (auto* group = qobject_cast<QGroupBox*>(control))
        return group->title();
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    return control->accessibleName();
}

} // namespace

// Each private slot is one test case. A slot with a _data twin runs once per row the twin adds,
// and QFETCH reads that row's columns.
class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void controls_data();
    void controls();
    void enteringThePageShowsTheMethodsInForce_data();
    void enteringThePageShowsTheMethodsInForce();
    void choosingMethodsShowsTheirGroups();
    void editingEnablesSave_data();
    void editingEnablesSave();
    void savingStoresAndReloads();
    void fallbackShowsOnTheNextVisit();
    void storedOutlookCodeIsKept();
    void deleteDatabase_data();
    void deleteDatabase();
    void importBringsBackTheExportedSettings();
    void cancelledFileDialogsChangeNothing();
    void withoutDatabaseTheFileButtonsOnlyTellSo_data();
    void withoutDatabaseTheFileButtonsOnlyTellSo();
};

// Qt Test calls this before every case. Removing the file makes each Started create a new database
// and show the creation message it scripts. Writing makerSettings gives the choices for settings
// downloaded from the maker something to use; fallbackShowsOnTheNextVisit overwrites it with an
// empty set.
void TestSettingsPage::init()
{
    QFile::remove(Paths::databasePath());
    writeUpdateInfoFile(makerSettings());
}

// One row per control: its object name, the caption it must show, and the object name of a
// container that must enclose it.
void TestSettingsPage::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("maxLength"); // of an edit; 0: whole numbers only

    const QList<std::array<const char*, 3>> rows = {
        {"rGroupBox5", "Wysyłanie wiadomości email", "TabSheet1"},
        {"RadioGroup1", "Sposób wysyłania", "rGroupBox5"},
        {"RadioButton1", "Outlook (interfejs OLE)", "RadioGroup1"},
        {"RadioButton2", "Simple MAPI", "RadioGroup1"},
        {"RadioButton3", "Serwer SMTP", "RadioGroup1"},
        {"RadioButton7", "Ustawienia pobrane ze strony producenta programu", "RadioGroup1"},
        {"RadioGroup2", "Ustawienia serwera", "rGroupBox5"},
        {"rDBEdit1", "Nadawca (adres email)", "RadioGroup2"},
        {"rDBEdit2", "Przyjazna nazwa", "RadioGroup2"},
        {"rDBEdit7", "SMTP Login", "RadioGroup2"},
        {"rDBEdit4", "SMTP Hasło", "RadioGroup2"},
        {"rDBEdit6", "SMTP Serwer", "RadioGroup2"},
        {"rDBEdit5", "SMTP Port", "RadioGroup2"},
        {"rDBEdit3", "Odpowiedz do (adres email)", "rGroupBox5"},
        {"rDBCheckBox3", "podpisywanie wiadomości certyfikatem z pliku podpis.p12 lub podpis.pem", "RadioGroup2"},
        {"rDBCheckBox1", "start TLS", "RadioGroup2"},
        {"rGroupBox6", "Wysyłanie wiadomości sms", "TabSheet1"},
        {"rGroupBox13", "Sposób wysyłania", "rGroupBox6"},
        {"RadioButton4", "Kod QR", "rGroupBox13"},
        {"RadioButton5", "SMS API", "rGroupBox13"},
        {"RadioButton6", "Ustawienia pobrane ze strony producenta programu", "rGroupBox13"},
        {"rGroupBox14", "Ustawienia API", "rGroupBox6"},
        {"rDBEdit9", "Adres API", "rGroupBox14"},
        {"rDBEdit11", "Numer telefonu nadawcy", "rGroupBox14"},
        {"rDBEdit10", "Ścieżka wywołania", "rGroupBox14"},
        {"rGroupBox7", "Szablony", "TabSheet1"},
        {"rDBEdit8", "Temat domyślny", "rGroupBox7"},
        {"rDBEdit12", "Tekst gdy hasło zostanie przekazane poza programem", "rGroupBox7"},
        {"rDBMemo1", "Szablon wiadomości email", "rGroupBox7"},
        {"rDBMemo2", "Szablon wiadomości SMS", "rGroupBox7"},
        {"rGroupBox16", "Inne", "TabSheet2"},
        {"rDBEdit13", "Maksymalna wielkość załącznika wiadomości email", "rGroupBox16"},
        {"rGroupBox15", "Archiwum", "TabSheet2"},
        {"rDBCheckBox4", "zapisuj wygenerowane pliki do bazy danych", "rGroupBox15"},
        {"delete_database_btn", "Usuń bezpowrotnie bazę danych archiwum i konfiguracji", "rGroupBox15"},
    };
    // Every rDBEdit name appears here, so the -1 that value() gives for a missing name only
    // reaches non-edit controls, where controls never reads maxLength.
    const QMap<QString, int> lengths{{"rDBEdit1", 255},  {"rDBEdit2", 255}, {"rDBEdit7", 255},  {"rDBEdit4", 255},
                                     {"rDBEdit6", 255},  {"rDBEdit3", 255}, {"rDBEdit9", 100},  {"rDBEdit11", 100},
                                     {"rDBEdit10", 255}, {"rDBEdit8", 255}, {"rDBEdit12", 255}, {"rDBEdit5", 0},
                                     {"rDBEdit13", 0}};
    // The object name doubles as the row tag, so a failure report names the control.
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2])
                              << lengths.value(QString::fromUtf8(row[0]), -1);
}

// Checks one control: it exists exactly once, shows its caption and sits inside its container.
// Edits, the delete button, the hidden mail methods and the signing check box each get extra
// checks.
void TestSettingsPage::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, place);
    QFETCH(int, maxLength);

    Started started;
    started.enterSettings();
    Tmain& main = started.main;
    // findChildren is used instead of findChild so that a duplicate object name fails the count
    // rather than silently matching one of the copies.
    const QList<QWidget*> found = main.findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* control = found.first();
    QCOMPARE(captionOf(control), caption);
    QWidget* group = main.findChild<QWidget*>(place);
    QVERIFY(group);
    // isAncestorOf looks through every level, so a container further out also passes; RadioGroup2,
    // for instance, is itself inside rGroupBox5.
    QVERIFY(group->isAncestorOf(control));

    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // The caption stands in a label of its own that points at the edit.
        bool labelled = false;
        // Every label in the window is scanned; one whose text equals the caption and whose buddy
        // is this edit is enough.
        for (const QLabel* label : main.findChildren<QLabel*>())
            labelled = labelled || (label->text() == caption && label->buddy() == edit);
        QVERIFY(labelled);
        // A positive length means free text capped at that length with no validator. A 0 means a
        // number edit, which must carry a validator instead.
        if (maxLength > 0) {
            QCOMPARE(edit->maxLength(), maxLength);
            QVERIFY(!edit->validator());
        } else {
            QVERIFY(edit->validator());
        }
        // Only the SMTP password edit masks its input.
        QCOMPARE(edit->echoMode(), name == QLatin1String("rDBEdit4") ? QLineEdit::Password : QLineEdit::Normal);
    }
    if (name == QLatin1String("delete_database_btn")) {
        // The delete button is marked bold with red text.
        QVERIFY(control->font().bold());
        QCOMPARE(control->palette().color(QPalette::ButtonText), QColor(Qt::red));
    }
    // These two mail methods exist but stay hidden; storedOutlookCodeIsKept shows RadioButton1 is
    // still checked when its code is stored.
    if (name == QLatin1String("RadioButton1") || name == QLatin1String("RadioButton2"))
        QVERIFY(control->isHidden());
    if (name == QLatin1String("rDBCheckBox3")) {
        // The caption names the files; where they go is one hover (or one screen-reader query) away.
        const QString folder = QDir::toNativeSeparators(Paths::programFolder());
        // QVERIFY2 prints the actual tool tip when the folder is missing from it.
        QVERIFY2(control->toolTip().contains(folder), qPrintable(control->toolTip()));
        // The accessible description must equal the tool tip, so a screen reader gets the same
        // folder text.
        QCOMPARE(control->accessibleDescription(), control->toolTip());
    }
    // The creation message scripted by Started must have been shown by the time the page is built.
    QVERIFY(started.dialogs.allAnswered());
}

// Two ways onto the same page: its tab, or the Konfiguracja1 menu action.
void TestSettingsPage::enteringThePageShowsTheMethodsInForce_data()
{
    QTest::addColumn<bool>("throughMenu");
    QTest::newRow("the page's tab") << false;
    QTest::newRow("the menu") << true;
}

// Either way in must land on konfiguracja_ts and load the default row without putting it into
// edit, so save is disabled both before and after.
void TestSettingsPage::enteringThePageShowsTheMethodsInForce()
{
    QFETCH(bool, throughMenu);
    Started started;
    QVERIFY(!findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());

    if (throughMenu)
        findControl<QAction>(started.main, "Konfiguracja1")->trigger();
    else
        started.enterSettings();

    QCOMPARE(findControl<QTabWidget>(started.main, "rPageControlEx1")->currentWidget(),
             findControl<QWidget>(started.main, "konfiguracja_ts"));
    // The default row picks the maker's settings for both mail (RadioButton7) and SMS
    // (RadioButton6), so the groups for the user's own server and API stay hidden.
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton7")->isChecked());
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton6")->isChecked());
    QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isHidden());
    QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isHidden());
    // While the server group is hidden, the reply-to edit sits directly in the outer mail group
    // and stays visible; choosingMethodsShowsTheirGroups checks that it moves in and back out.
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit3")->parentWidget(),
             findControl<QGroupBox>(started.main, "rGroupBox5"));
    QVERIFY(findControl<QLineEdit>(started.main, "rDBEdit3")->isVisible());
    QVERIFY(findControl<QLineEdit>(started.main, "rDBEdit3")->accessibleName() ==
            QStringLiteral("Odpowiedz do (adres email)"));
    // Filling the controls from the row must not count as an edit.
    QVERIFY(!findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());

    // The controls show the default row.
    QCOMPARE(findControl<QPlainTextEdit>(started.main, "rDBMemo1")->toPlainText(),
             SettingsRecord::defaultMailTemplate().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QCOMPARE(findControl<QPlainTextEdit>(started.main, "rDBMemo2")->toPlainText(),
             SettingsRecord::defaultSmsTemplate());
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit8")->text(), SettingsRecord::defaultMailSubject());
    // The default attachment limit appears as plain digits in the number edit.
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit13")->text(), QStringLiteral("15000000"));
    QVERIFY(findControl<QCheckBox>(started.main, "rDBCheckBox4")->isChecked());
    QVERIFY(!findControl<QCheckBox>(started.main, "rDBCheckBox1")->isChecked());
    QVERIFY(findControl<QLineEdit>(started.main, "rDBEdit1")->text().isEmpty());
    // Browse means the record was read but is not being edited.
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->state(), SettingsRecord::State::Browse);
    QVERIFY(started.dialogs.allAnswered());
}

// Each method choice shows or hides the groups it needs and enables save, yet the record stays in
// Browse until the user saves.
void TestSettingsPage::choosingMethodsShowsTheirGroups()
{
    Started started;
    // Save is fetched before entering the page; the pointer stays valid across tab switches.
    QToolButton* save = findControl<QToolButton>(started.main, "save_config_btn");
    started.enterSettings();

    // Choosing the SMTP server shows the server group and moves the reply-to edit inside it.
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton3"));
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton3")->isChecked());
    QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isVisible());
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit3")->parentWidget(),
             findControl<QGroupBox>(started.main, "RadioGroup2"));
    QVERIFY(findControl<QLineEdit>(started.main, "rDBEdit3")->isVisible());
    QVERIFY(save->isEnabled());

    // Save is switched off by hand between steps, so each later click has to enable it again on
    // its own.
    save->setEnabled(false);
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton7"));
    QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isHidden());
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit3")->parentWidget(),
             findControl<QGroupBox>(started.main, "rGroupBox5"));
    QVERIFY(findControl<QLineEdit>(started.main, "rDBEdit3")->isVisible());
    QVERIFY(save->isEnabled());

    save->setEnabled(false);
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton5"));
    QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isVisible());
    QVERIFY(save->isEnabled());
    // For SMS, only SMS API (RadioButton5) shows the API group; the QR code and maker's-settings
    // choices both hide it.
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton4"));
    QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isHidden());
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton5"));
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton6"));
    QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isHidden());

    // Choosing is not saving: the row keeps its codes until "Zapisz".
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->value(QStringLiteral("MAIL_METHOD")).toInt(),
             4);
    // The last mail click was RadioButton7, the choice the default code 4 already shows, so the
    // value alone would pass either way. The Browse state is what proves no edit began.
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->state(), SettingsRecord::State::Browse);
}

// Each row names a control, the keys typed into it and whether they replace its text, plus the row
// column and value expected afterwards. The last column says whether save, and the record's
// editing state, should end up on.
void TestSettingsPage::editingEnablesSave_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys"); // typed at the start of the control's text; empty: a click
    QTest::addColumn<bool>("replace"); // select the text first
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("sender") << "rDBEdit1"
                            << "jan@example.com" << false << "MAIL_FROM" << QVariant(QStringLiteral("jan@example.com"))
                            << true;
    QTest::newRow("reply-to beside the choice")
        << "rDBEdit3"
        << "biuro@example.com" << false << "MAIL_REPLYTO" << QVariant(QStringLiteral("biuro@example.com")) << true;
    // The port's validator drops the letter, so the keys 5x87 leave 587, stored as a number.
    QTest::newRow("port") << "rDBEdit5"
                          << "5x87" << false << "MAIL_SMTP_PORT" << QVariant(587) << true;
    // With the whole text selected, letters are refused. The limit stays at the default 15000000
    // and nothing counts as changed, so save stays off.
    QTest::newRow("letters into the limit are refused")
        << "rDBEdit13"
        << "abc" << true << "MAIL_MAX_ATTACHMENT_SIZE" << QVariant(15000000) << false;
    // Eleven nines are typed over the selection, but the value stops at 999999999, nine digits. A
    // tenth nine would give 9999999999, above the 2147483647 that a signed 32-bit int holds.
    QTest::newRow("limit within 32 bits")
        << "rDBEdit13"
        << "99999999999" << true << "MAIL_MAX_ATTACHMENT_SIZE" << QVariant(999999999) << true;
    // Typing X at the memo's start must store X before the default template with its CR LF intact,
    // even though the memo shows LF.
    QTest::newRow("e-mail template keeps CR LF")
        << "rDBMemo1"
        << "X" << false << "MAIL_TEMPLATE" << QVariant(QStringLiteral("X") + SettingsRecord::defaultMailTemplate())
        << true;
    // Check boxes store the text T or F. Start TLS begins unchecked and keep-packages begins
    // checked, so one click gives T and F respectively.
    QTest::newRow("start TLS") << "rDBCheckBox1"
                               << "" << false << "MAIL_START_TLS" << QVariant(QStringLiteral("T")) << true;
    QTest::newRow("keep packages") << "rDBCheckBox4"
                                   << "" << false << "FILE_SAVE_TO_DB" << QVariant(QStringLiteral("F")) << true;
}

// Edits one control as its row says and checks that save, the record's column and its editing
// state all follow.
void TestSettingsPage::editingEnablesSave()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(bool, replace);
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, enabled);

    Started started;
    started.enterSettings();
    QWidget* control = started.main.findChild<QWidget*>(name);
    QVERIFY(control);
    // Controls in the two groups on TabSheet2 need that inner tab shown, or the isVisible check
    // below would fail.
    if (findControl<QGroupBox>(started.main, "rGroupBox16")->isAncestorOf(control) ||
        findControl<QGroupBox>(started.main, "rGroupBox15")->isAncestorOf(control))
        findControl<QTabWidget>(started.main, "rPageControlEx2")
            ->setCurrentWidget(findControl<QWidget>(started.main, "TabSheet2"));
    // Server fields only show after choosing SMTP, and that choice itself enables save. Save is
    // reset so the final check sees only the effect of the edit.
    if (findControl<QGroupBox>(started.main, "RadioGroup2")->isAncestorOf(control)) {
        clickRadio(findControl<QRadioButton>(started.main, "RadioButton3"));
        findControl<QToolButton>(started.main, "save_config_btn")->setEnabled(false);
    }
    QVERIFY(control->isVisible());

    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (replace)
            edit->selectAll();
        else
            edit->setCursorPosition(0);
        QTest::keyClicks(edit, keys);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        memo->moveCursor(QTextCursor::Start);
        QTest::keyClicks(memo, keys);
    } else {
        // Check boxes get the same indicator click that clickRadio gives radio buttons.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(8, control->height() / 2));
    }

    // Save being enabled and the record being in edit must agree: both true for a real change,
    // both false for refused input.
    QCOMPARE(findControl<QToolButton>(started.main, "save_config_btn")->isEnabled(), enabled);
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->value(column), value);
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->isEditing(), enabled);
}

// One save of a mixed set of changes must leave the page in Browse, reload the settings in force
// and write the same values to the database file.
void TestSettingsPage::savingStoresAndReloads()
{
    Started started;
    started.enterSettings();
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton3"));
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton5"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit1"), QStringLiteral("jan@example.com"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit6"), QStringLiteral("smtp.example.com"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit5"), QStringLiteral("465"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit4"), QStringLiteral("tajne haslo 1"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit9"), QStringLiteral("sms.example.com"));
    QVERIFY(findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());

    // The edits above started from empty fields, so keyClicks typed the whole values without any
    // selection.
    QTest::mouseClick(findControl<QToolButton>(started.main, "save_config_btn"), Qt::LeftButton);

    QVERIFY(!findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->state(), SettingsRecord::State::Browse);
    const AppState& s = started.state;
    // The settings in force come back as enum values for the methods, while the port stays text.
    QCOMPARE(s.settings.mail.g_mail_method, MailMethod::OwnSmtp);
    QCOMPARE(s.settings.sms.g_sms_method, SmsMethod::OwnGateway);
    QCOMPARE(s.settings.mail.g_mail_from, QStringLiteral("jan@example.com"));
    QCOMPARE(s.settings.mail.g_mail_smtp_server, QStringLiteral("smtp.example.com"));
    QCOMPARE(s.settings.mail.g_mail_smtp_port, QStringLiteral("465"));
    QCOMPARE(s.settings.mail.g_mail_smtp_password, QStringLiteral("tajne haslo 1"));
    QCOMPARE(s.settings.sms.g_sms_api_domain, QStringLiteral("sms.example.com"));
    // The password edit now holds what is stored: the ciphertext.
    const QString ciphertext = findControl<QLineEdit>(started.main, "rDBEdit4")->text();
    QVERIFY(!ciphertext.isEmpty() && ciphertext != QStringLiteral("tajne haslo 1"));

    // The data module's connections are dropped before storedConfig opens the file on its own, so
    // the values are read apart from the program's connections.
    started.dataModule.disconnectAll();
    const QMap<QString, QString> stored = storedConfig(Paths::databasePath());
    // In the stored row, the SMTP server is code 3 and the user's own SMS gateway is code 2.
    QCOMPARE(stored.value(QStringLiteral("MAIL_METHOD")), QStringLiteral("3"));
    QCOMPARE(stored.value(QStringLiteral("SMS_METHOD")), QStringLiteral("2"));
    QCOMPARE(stored.value(QStringLiteral("MAIL_FROM")), QStringLiteral("jan@example.com"));
    QCOMPARE(stored.value(QStringLiteral("MAIL_SMTP_PORT")), QStringLiteral("465"));
    // The row stores the same ciphertext the edit now shows, while AppState holds the plain
    // password.
    QCOMPARE(stored.value(QStringLiteral("MAIL_SMTP_PASSWORD")), ciphertext);
    // The template was never touched, so the default text was stored; only its first 14 characters
    // are compared.
    QCOMPARE(stored.value(QStringLiteral("MAIL_TEMPLATE")).left(14), QStringLiteral("W załączeniu z"));
    QVERIFY(started.dialogs.allAnswered());
}

void TestSettingsPage::fallbackShowsOnTheNextVisit()
{
    Started started;
    started.enterSettings();
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton6")->isChecked());

    // The maker's gateway settings are gone by the time the user saves.
    writeUpdateInfoFile({});
    // Any edit enables save; the friendly name needs no method change first.
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit2"), QStringLiteral("Jan"));
    // Saving with the maker's SMS choice but no maker settings must warn the user and fall back to
    // QR codes, stored as code 3.
    started.dialogs.expectMessage(QStringLiteral(
        "Nie udało się pobrać ustawień do wysyłania wiadomości sms poprzez api. Wybrano metodę kodów QR"));
    QTest::mouseClick(findControl<QToolButton>(started.main, "save_config_btn"), Qt::LeftButton);
    QVERIFY(started.dialogs.allAnswered());
    QCOMPARE(started.state.settings.sms.g_sms_method, SmsMethod::QrCode);
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->value(QStringLiteral("SMS_METHOD")).toInt(), 3);
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton6")->isChecked()); // the page itself is not refreshed

    // Leaving and re-entering reloads the page from the row, which now shows QR codes as a saved
    // choice, with save off.
    started.enterSending();
    started.enterSettings();
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton4")->isChecked());
    QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isHidden());
    QVERIFY(!findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());
}

// Code 1 is written straight into the record and saved, and load_config then rereads it. This goes
// around the page, where the Outlook button is hidden.
void TestSettingsPage::storedOutlookCodeIsKept()
{
    Started started;
    findControl<SettingsRecord>(started.main, "config_query")->setValue(QStringLiteral("MAIL_METHOD"), 1);
    QVERIFY(findControl<SettingsRecord>(started.main, "config_query")->save());
    started.main.load_config();
    QCOMPARE(started.state.settings.mail.g_mail_method, MailMethod::Outlook);
    // Save is reset so the check after entering the page sees only what the visit itself does.
    findControl<QToolButton>(started.main, "save_config_btn")->setEnabled(false);

    started.enterSettings();
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton1")->isChecked());
    QVERIFY(!findControl<QRadioButton>(started.main, "RadioButton3")->isChecked());
    QVERIFY(!findControl<QRadioButton>(started.main, "RadioButton7")->isChecked());
    QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isHidden());
    QVERIFY(!findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());

    // An edit elsewhere followed by a save must keep the hidden Outlook code, in both AppState and
    // the row.
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit8"), QStringLiteral("Temat: "));
    QTest::mouseClick(findControl<QToolButton>(started.main, "save_config_btn"), Qt::LeftButton);
    QCOMPARE(started.state.settings.mail.g_mail_method, MailMethod::Outlook);
    QCOMPARE(findControl<SettingsRecord>(started.main, "config_query")->value(QStringLiteral("MAIL_METHOD")).toInt(),
             1);
}

// Three outcomes of the delete question: No; Yes with a working drop; Yes with a drop that fails.
void TestSettingsPage::deleteDatabase_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("failing");
    QTest::newRow("No keeps everything") << false << false;
    QTest::newRow("Yes drops the file and ends the program") << true << false;
    QTest::newRow("a failed drop is logged and the program stays") << true << true;
}

void TestSettingsPage::deleteDatabase()
{
    QFETCH(bool, yes);
    QFETCH(bool, failing);
    Started started;
    // Swapping the drop script for one that names a table that does not exist makes the drop fail.
    if (failing)
        started.dataModule.drop_database_script().setText(QStringLiteral("DROP TABLE NO_SUCH_TABLE;"));
    started.enterSettings();
    findControl<QTabWidget>(started.main, "rPageControlEx2")
        ->setCurrentWidget(findControl<QWidget>(started.main, "TabSheet2"));
    // The spy catches terminateRequested, so ending the program never ends the test process.
    QSignalSpy terminate(&started.main, &Tmain::terminateRequested);
    started.dialogs.expectQuestion(
        QStringLiteral("Czy na pewno usunąć bazę danych? Program zostanie zamknięty. Przy ponownym otwarciu zostanie "
                       "utworzona pusta baza danych."),
        yes);

    QTest::mouseClick(findControl<QPushButton>(started.main, "delete_database_btn"), Qt::LeftButton);

    QVERIFY(started.dialogs.allAnswered());
    // Only Yes with a working script counts as dropped. For example, Yes with failing gives false:
    // no terminate signal, the file stays, and one log line is shown once.
    const bool dropped = yes && !failing;
    QCOMPARE(terminate.count(), dropped ? 1 : 0);
    QCOMPARE(QFile::exists(Paths::databasePath()), !dropped);
    QCOMPARE(started.log.lines.size(), failing ? 1 : 0);
    QCOMPARE(started.log.shown, failing ? 1 : 0);
    if (!dropped) {
        // The settings still work on the same file.
        QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit13"), QStringLiteral("0"));
        QTest::mouseClick(findControl<QToolButton>(started.main, "save_config_btn"), Qt::LeftButton);
        QCOMPARE(started.state.settings.mail.g_mail_max_attachment_size, 150000000);
    }
}

void TestSettingsPage::importBringsBackTheExportedSettings()
{
    // The temporary folder and the exported file inside it are removed when the test ends.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("ustawienia.cfg"));
    Started started;
    started.enterSettings();
    auto* record = findControl<SettingsRecord>(started.main, "config_query");
    auto* save = findControl<QToolButton>(started.main, "save_config_btn");
    auto* from = findControl<QLineEdit>(started.main, "rDBEdit1");
    auto* subject = findControl<QLineEdit>(started.main, "rDBEdit8");
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton3"));
    QTest::keyClicks(from, QStringLiteral("jan@example.com"));
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit4"), QStringLiteral("tajne haslo 2"));
    QTest::mouseClick(save, Qt::LeftButton);
    // The subject is never saved with a change, so its text here is what the exported row holds.
    const QString subjectText = subject->text();

    // The export is answered with a file name; the button must write the current row to that file.
    started.dialogs.expectSaveFile(file);
    QTest::mouseClick(findControl<QToolButton>(started.main, "ToolButton5"), Qt::LeftButton);
    QVERIFY(started.dialogs.allAnswered());
    QCOMPARE(started.dialogs.shown.size(), 2); // the database message of the start and the file name
    QVERIFY(QFile::exists(file));

    // Saved changes after the export, and an edit not saved at all.
    from->selectAll();
    QTest::keyClicks(from, QStringLiteral("ewa@example.com"));
    // RadioButton7 switches mail to the maker's SMTP, and the save below puts that into force.
    clickRadio(findControl<QRadioButton>(started.main, "RadioButton7"));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(started.state.settings.mail.g_mail_from, QStringLiteral("ewa@example.com"));
    QCOMPARE(started.state.settings.mail.g_mail_method, MailMethod::MakerSmtp);
    // This subject edit is left unsaved on purpose, so the import has to replace an open edit too.
    QTest::keyClicks(subject, QStringLiteral("niezapisane "));
    QVERIFY(record->isEditing());

    // Importing must overwrite both the saved changes and the open edit with the exported row,
    // then confirm with the imported message.
    started.dialogs.expectOpenFile(file);
    started.dialogs.expectMessage(SettingsExport::importedMessage());
    QTest::mouseClick(findControl<QToolButton>(started.main, "ToolButton4"), Qt::LeftButton);
    QVERIFY(started.dialogs.allAnswered());

    // The page, the record and the settings in force all hold the exported row.
    QCOMPARE(from->text(), QStringLiteral("jan@example.com"));
    QCOMPARE(subject->text(), subjectText);
    QVERIFY(findControl<QRadioButton>(started.main, "RadioButton3")->isChecked());
    QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isVisible());
    // After the import the record is back in Browse, so save is off.
    QVERIFY(!save->isEnabled());
    QCOMPARE(record->state(), SettingsRecord::State::Browse);
    QCOMPARE(started.state.settings.mail.g_mail_method, MailMethod::OwnSmtp);
    QCOMPARE(started.state.settings.mail.g_mail_from, QStringLiteral("jan@example.com"));
    // The exported ciphertext is turned back into the plain password in the settings in force.
    QCOMPARE(started.state.settings.mail.g_mail_smtp_password, QStringLiteral("tajne haslo 2"));

    started.dataModule.disconnectAll();
    const QMap<QString, QString> stored = storedConfig(Paths::databasePath());
    QCOMPARE(stored.value(QStringLiteral("MAIL_METHOD")), QStringLiteral("3"));
    QCOMPARE(stored.value(QStringLiteral("MAIL_FROM")), QStringLiteral("jan@example.com"));
    // The file itself holds the exported values, including the subject from before the unsaved
    // edit.
    QCOMPARE(stored.value(QStringLiteral("MAIL_SUBJECT")), subjectText);
}

// Both file dialogs are answered with an empty name, a cancel, so neither export nor import may
// touch the record or the edit in progress.
void TestSettingsPage::cancelledFileDialogsChangeNothing()
{
    Started started;
    started.enterSettings();
    QTest::keyClicks(findControl<QLineEdit>(started.main, "rDBEdit2"), QStringLiteral("Jan"));
    started.dialogs.expectSaveFile(QString());
    QTest::mouseClick(findControl<QToolButton>(started.main, "ToolButton5"), Qt::LeftButton);
    started.dialogs.expectOpenFile(QString());
    QTest::mouseClick(findControl<QToolButton>(started.main, "ToolButton4"), Qt::LeftButton);
    QVERIFY(started.dialogs.allAnswered());
    // Three dialogs were shown: the creation message and the two file dialogs, with no error after
    // either cancel.
    QCOMPARE(started.dialogs.shown.size(), 3);
    // The edit not yet saved is still there.
    QCOMPARE(findControl<QLineEdit>(started.main, "rDBEdit2")->text(), QStringLiteral("Jan"));
    QVERIFY(findControl<SettingsRecord>(started.main, "config_query")->isEditing());
    QVERIFY(findControl<QToolButton>(started.main, "save_config_btn")->isEnabled());
}

// Each row pairs a file button with the message it must show when no database is attached.
void TestSettingsPage::withoutDatabaseTheFileButtonsOnlyTellSo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("export") << "ToolButton5"
                            << "Nie można wyeksportować konfiguracji: baza danych programu jest niedostępna.";
    QTest::newRow("import") << "ToolButton4"
                            << "Nie można wczytać konfiguracji: baza danych programu jest niedostępna.";
}

void TestSettingsPage::withoutDatabaseTheFileButtonsOnlyTellSo()
{
    QFETCH(QString, button);
    QFETCH(QString, message);
    // Never shown: the start-up that attaches the database and loads the settings has not run.
    MemoryEventLog log;
    TDataModule1 dataModule(log);
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main(dialogs, state, {});
    // The data module is handed over, but the window is never shown, so no database is attached.
    main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr});
    dialogs.expectMessage(message);
    // click() works on a window that is not on screen; qPrintable gives findControl the name as a
    // char pointer.
    findControl<QToolButton>(main, qPrintable(button))->click();
    QVERIFY(dialogs.allAnswered());
    // The refusal message is the only dialog, so the button went no further than telling the user.
    QCOMPARE(dialogs.shown.size(), 1);
}

VELMORA_GUI_TEST_MAIN(TestSettingsPage)

#include "tst_gui_settingspage.moc"
