#include "model/AppState.h"
#include "platform/EventLog.h"
#include "platform/Paths.h"
#include "shell/widgets/Tmain.h"
#include "store/SettingsRecord.h"
#include "store/TDataModule1.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/SettingsFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

namespace {

// What a screen reader does to a check box or radio button: the "Toggle" action.
void toggle(QWidget* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QVERIFY(accessible);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
}

// What a screen reader does to write into an edit: replace its whole text.
void replaceText(QLineEdit* edit, const QString& text)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(accessible);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    QVERIFY(editable);
    editable->replaceText(0, int(edit->text().size()), text);
}

QString readText(QWidget* control)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QAccessibleTextInterface* text = accessible ? accessible->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// The main window after its start-up on a database that it creates.
struct Started
{
    Started()
    {
        main.setWindows({nullptr, nullptr, nullptr, &dataModule, nullptr, nullptr});
        dialogs.expectMessage(QStringLiteral("Baza danych została utworzona. ") + Paths::databasePath());
        main.show();
    }
    QToolButton* save() { return findControl<QToolButton>(main, "save_config_btn"); }
    SettingsRecord* record() { return findControl<SettingsRecord>(main, "config_query"); }
    void enterSettings()
    {
        findControl<QTabWidget>(main, "rPageControlEx1")
            ->setCurrentWidget(findControl<QWidget>(main, "konfiguracja_ts"));
    }

    MemoryEventLog log;
    TDataModule1 dataModule{log};
    ScriptedDialogs dialogs;
    AppState state;
    Tmain main{dialogs, state, {}};
};

} // namespace

// Every control works through the accessibility interfaces as it does by mouse and keyboard.
class TestGuiAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(Paths::databasePath());
        SettingsFixture::writeUpdateInfoFile(SettingsFixture::makerSettings());
    }

    void hiddenNamesToggleMakesTheReadyPackageStale()
    {
        Started started;
        started.state.package.g_file_is_ready = true;
        auto* box = findControl<QCheckBox>(started.main, "encrypt_filenames_in_archive_chk");
        toggle(box);
        QVERIFY(box->isChecked());
        QVERIFY(!started.state.package.g_file_is_ready);

        started.state.package.g_file_is_ready = true;
        toggle(box);
        QVERIFY(!box->isChecked());
        QVERIFY(!started.state.package.g_file_is_ready);
        QVERIFY(started.dialogs.allAnswered());
    }

    void passwordLabelIsReadAndShownByToggle()
    {
        Started started;
        auto* label = findControl<QLabel>(started.main, "rHTMLLabel1");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Hasło"));
        QVERIFY(accessible->text(QAccessible::Description).startsWith(QStringLiteral("Kliknij aby skopiować")));

        // Masked: as many stars as the length field says.
        const int length = findControl<QSpinBox>(started.main, "pass_length_edtnum")->value();
        QCOMPARE(readText(label), QString(length, QLatin1Char('*')));
        QCOMPARE(accessible->text(QAccessible::Value), QString(length, QLatin1Char('*')));

        auto* show = findControl<QCheckBox>(started.main, "show_password_chk");
        toggle(show);
        QVERIFY(show->isChecked());
        const QString password = started.state.package.g_current_password;
        QCOMPARE(password.size(), length);
        QCOMPARE(readText(label), password);
        QCOMPARE(accessible->text(QAccessible::Value), password);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Hasło"));

        toggle(show);
        QCOMPARE(readText(label), QString(length, QLatin1Char('*')));
    }

    void passwordWithBlanksAndMarkupReadsAsShown()
    {
        Started started;
        started.state.package.g_current_password = QStringLiteral("a  <b>&c");
        toggle(findControl<QCheckBox>(started.main, "show_password_chk"));
        QCOMPARE(readText(findControl<QLabel>(started.main, "rHTMLLabel1")), QStringLiteral("a  <b>&c"));
    }

    void smtpChoiceByToggleShowsItsGroupAndEnablesSave()
    {
        Started started;
        started.enterSettings();
        QVERIFY(!started.save()->isEnabled());
        auto* smtp = findControl<QRadioButton>(started.main, "RadioButton3");
        QVERIFY(!smtp->isChecked());

        toggle(smtp);
        QVERIFY(smtp->isChecked());
        QVERIFY(findControl<QGroupBox>(started.main, "RadioGroup2")->isVisible());
        QVERIFY(started.save()->isEnabled());

        started.save()->setEnabled(false);
        toggle(findControl<QRadioButton>(started.main, "RadioButton5"));
        QVERIFY(findControl<QGroupBox>(started.main, "rGroupBox14")->isVisible());
        QVERIFY(started.save()->isEnabled());
        QVERIFY(started.dialogs.allAnswered());
    }

    void settingsTextReplacedReachesTheRecordAndIsSaved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("sender") << "rDBEdit1"
                                << "MAIL_FROM"
                                << "jan@example.com" << QVariant(QStringLiteral("jan@example.com"));
        QTest::newRow("subject") << "rDBEdit8"
                                 << "MAIL_SUBJECT"
                                 << "Plik dla Ciebie" << QVariant(QStringLiteral("Plik dla Ciebie"));
        QTest::newRow("attachment limit") << "rDBEdit13"
                                          << "MAIL_MAX_ATTACHMENT_SIZE"
                                          << "2000" << QVariant(2000);
        // Text that typing could not enter is refused, the record keeps its value.
        QTest::newRow("attachment limit, not a number") << "rDBEdit13"
                                                        << "MAIL_MAX_ATTACHMENT_SIZE"
                                                        << "dużo" << QVariant(15000000);
    }

    void settingsTextReplacedReachesTheRecordAndIsSaved()
    {
        QFETCH(QString, name);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);

        Started started;
        started.enterSettings();
        QVERIFY(!started.save()->isEnabled());
        auto* edit = findControl<QLineEdit>(started.main, qPrintable(name));
        replaceText(edit, text);

        const bool accepted = stored.toString() == text;
        QCOMPARE(started.record()->value(column), stored);
        QCOMPARE(started.save()->isEnabled(), accepted);
        QCOMPARE(edit->text(), stored.toString());
        if (!accepted)
            return;

        started.save()->click();
        QVERIFY(!started.save()->isEnabled());
        QCOMPARE(started.record()->value(column), stored);
        QVERIFY(started.dialogs.allAnswered());
    }

    void settingsCheckBoxByToggleReachesTheRecord()
    {
        Started started;
        started.enterSettings();
        auto* tls = findControl<QCheckBox>(started.main, "rDBCheckBox1");
        QVERIFY(!tls->isChecked());
        toggle(tls);
        QCOMPARE(started.record()->value(QStringLiteral("MAIL_START_TLS")), QVariant(QStringLiteral("T")));
        QVERIFY(started.save()->isEnabled());
    }

    void enteringThePageEnablesNothing()
    {
        Started started;
        started.enterSettings();
        findControl<QTabWidget>(started.main, "rPageControlEx1")
            ->setCurrentWidget(findControl<QWidget>(started.main, "wysylanie_ts"));
        started.enterSettings();
        QVERIFY(!started.save()->isEnabled());
        QVERIFY(!started.record()->isEditing());
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiAccessibility)
#include "tst_gui_accessibility.moc"
