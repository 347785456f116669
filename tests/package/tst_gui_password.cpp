/*
 * Drives the password and archive-name parts of the main window's sending page. It checks
 * AppState's package fields, the password label, the clipboard, the status memo and the scripted
 * dialogs. Each test builds a fresh Window, acts through controls found by object name, and reads
 * the label after rendering its HTML so the check sees what a user reads. Password options and
 * length take effect only when a new password is made, and the questions asked before a built
 * archive is discarded depend on g_file_is_ready, which the tests set by hand. The name tests
 * create real files in the temporary folder to force the generator past taken names, then remove
 * them.
 */
#include "model/AppState.h"
#include "package/Password.h"
#include "platform/Paths.h"
#include "shell/widgets/SendingPage.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTextDocument>

namespace {

const QString kNewPasswordQuestion = QStringLiteral("Wygeneroway plik posiada już wprowadzone hasło i nie został "
                                                    "jeszcze wysłany. Czy na pewno wygenerować nowe hasło?");
const QString kNewNameQuestion =
    QStringLiteral("Plik jest przygotowany do wysłania. Konieczne będzie ponowne utworzenie. Czy kontynować?");
const QString kLocationQuestion = QStringLiteral("Plik archiwum jest gotowy do wysłania. Konieczne będzie ponowne "
                                                 "wygenerowanie. Czy na pewnio zmienić nazwę?");
const QString kLetters = QStringLiteral("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ");

// The main window after its start-up, with nothing asked on the way.
struct Window
{
    // dialogs and state are declared before main so they exist when main's constructor takes them.
    Window() : main(dialogs, state, {})
    {
        main.show();
        QCoreApplication::processEvents();
    }

    // What the password label shows, markup rendered.
    QString label() const
    {
        // Rendering through QTextDocument turns tags and entities into the text shown, so a
        // password holding markup can be compared as typed.
        QTextDocument document;
        document.setHtml(findControl<QLabel>(main, "rHTMLLabel1")->text());
        return document.toPlainText();
    }
    SendingPage& page() const { return *findControl<SendingPage>(main, "wysylanie_ts"); }
    bool labelIsItalic() const
    {
        // Checks the raw markup, since the rendered text loses the italic.
        return findControl<QLabel>(main, "rHTMLLabel1")->text().contains(QStringLiteral("<i>"));
    }

    ScriptedDialogs dialogs;
    AppState state;
    Tmain main;
};

QSet<QChar> charSet(const QString& text)
{
    // A set makes subset and equality checks ignore order and repeats.
    return QSet<QChar>(text.begin(), text.end());
}

} // namespace

class TestGuiPassword : public QObject
{
    Q_OBJECT

private slots:
    void startState();
    void labelShowsPasswordOrStars();
    void shownPasswordIsNotReadAsMarkup();
    void pressCopiesThePassword_data();
    void pressCopiesThePassword();
    void optionsChangeTheAlphabet_data();
    void optionsChangeTheAlphabet();
    void lengthField_data();
    void lengthField();
    void readyPackageQuestions_data();
    void readyPackageQuestions();
    void newNamesNeverNameAnExistingFile();
    void nameFailureKeepsTheField();
    void locationChangeWhileReady_data();
    void locationChangeWhileReady();
};

void TestGuiPassword::startState()
{
    Window w;
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(!findControl<QCheckBox>(w.main, "show_password_chk")->isChecked());
    QCOMPARE(w.label(), QStringLiteral("********"));
    QCOMPARE(w.state.package.g_current_password.size(), 8);
    // Every character of the start password comes from kLetters.
    QVERIFY(charSet(kLetters).contains(charSet(w.state.package.g_current_password)));

    const QFileInfo name(findControl<QLineEdit>(w.main, "file_location_edt")->text());
    QCOMPARE(name.absolutePath(), QDir(Paths::tempFolder()).absolutePath());
    QVERIFY(name.fileName().startsWith(QStringLiteral("vel")));
    QCOMPARE(name.suffix(), QStringLiteral("zip"));
    QVERIFY(!name.exists());
    // No reservation file with the .tmp ending is left beside the proposed name.
    QVERIFY(!QFile::exists(name.path() + QLatin1Char('/') + name.completeBaseName() + QStringLiteral(".tmp")));
    QVERIFY(!w.state.package.g_file_is_ready);
}

void TestGuiPassword::labelShowsPasswordOrStars()
{
    Window w;
    const QString password = w.state.package.g_current_password;

    QTest::mouseClick(findControl<QCheckBox>(w.main, "show_password_chk"), Qt::LeftButton);
    QCOMPARE(w.label(), password);

    // The mask follows the length field, not the password in force; nothing new is made.
    findControl<QSpinBox>(w.main, "pass_length_edtnum")->setValue(12);
    QTest::mouseClick(findControl<QCheckBox>(w.main, "show_password_chk"), Qt::LeftButton);
    QCOMPARE(w.label(), QString(12, QLatin1Char('*')));
    QCOMPARE(w.state.package.g_current_password, password);

    // A new password shows under the box's state.
    findControl<QPushButton>(w.main, "refresh_password_btn")->click();
    // The refresh reads the length field, so the new password has 12 characters.
    QCOMPARE(w.state.package.g_current_password.size(), 12);
    QCOMPARE(w.label(), QString(12, QLatin1Char('*')));
    QTest::mouseClick(findControl<QCheckBox>(w.main, "show_password_chk"), Qt::LeftButton);
    findControl<QPushButton>(w.main, "refresh_password_btn")->click();
    QCOMPARE(w.label(), w.state.package.g_current_password);
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(findControl<QPlainTextEdit>(w.main, "rMemoEx1")->toPlainText().isEmpty());
}

void TestGuiPassword::shownPasswordIsNotReadAsMarkup()
{
    Window w;
    const QString password = QStringLiteral("<b>a&amp;  b</b>");
    w.state.package.g_current_password = password;
    // setChecked does not emit clicked, so the page's handler is called directly to redraw the
    // label.
    findControl<QCheckBox>(w.main, "show_password_chk")->setChecked(true);
    w.page().show_password_chkClick();
    // The tags, the entity and both spaces must come back literally, not rendered as markup.
    QCOMPARE(w.label(), password);
}

// A click, the keys of a button and of copying, and a screen reader's "Press" all copy.
void TestGuiPassword::pressCopiesThePassword_data()
{
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("press"); // "click", "bus", or the key sequence
    QTest::newRow("masked, click") << false << "click";
    QTest::newRow("shown, click") << true << "click";
    QTest::newRow("Enter") << false << "Return";
    QTest::newRow("keypad Enter") << false << "Num+Enter";
    QTest::newRow("Space") << true << "Space";
    QTest::newRow("Ctrl+C") << false << "Ctrl+C";
    QTest::newRow("Press on the bus") << false << "bus";
}

void TestGuiPassword::pressCopiesThePassword()
{
    QFETCH(bool, shown);
    QFETCH(QString, press);
    Window w;
    findControl<QCheckBox>(w.main, "show_password_chk")->setChecked(shown);
    w.page().show_password_chkClick();
    // The clipboard starts with other text so the check below proves a copy took place.
    QGuiApplication::clipboard()->setText(QStringLiteral("poprzednie"));

    auto* label = findControl<QLabel>(w.main, "rHTMLLabel1");
    if (press == QLatin1String("click")) {
        QTest::mouseClick(label, Qt::LeftButton);
    } else if (press == QLatin1String("bus")) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible && accessible->actionInterface());
        // The press goes through the accessibility interface, as a screen reader would send it.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
        // Keys reach the label only if it takes keyboard focus.
        QCOMPARE(label->focusPolicy(), Qt::StrongFocus);
        // The first combination of the sequence supplies both the key and its modifiers, for
        // example Ctrl with C.
        const QKeyCombination key = QKeySequence(press)[0];
        QTest::keyClick(label, key.key(), key.keyboardModifiers());
    }

    const QString password = w.state.package.g_current_password;
    QCOMPARE(QGuiApplication::clipboard()->text(), password);
    // The note is appended to what the label showed, masked or not.
    QCOMPARE(w.label(), (shown ? password : QStringLiteral("********")) + QStringLiteral(" skopiowane do schowka"));
    QVERIFY(w.labelIsItalic());
    QVERIFY(w.dialogs.shown.isEmpty());
    QVERIFY(findControl<QPlainTextEdit>(w.main, "rMemoEx1")->toPlainText().isEmpty());

    // The note stays until the label is set again.
    QTest::mouseClick(findControl<QCheckBox>(w.main, "show_password_chk"), Qt::LeftButton);
    QVERIFY(!w.labelIsItalic());
}

void TestGuiPassword::optionsChangeTheAlphabet_data()
{
    QTest::addColumn<bool>("noSimilar");
    QTest::addColumn<bool>("special");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<QString>("extra"); // beyond the letters; every one must turn up

    const QString punctuation = QStringLiteral(" !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QTest::newRow("start options") << true << false << false << QString();
    QTest::newRow("ambiguous allowed") << false << false << false << QStringLiteral("lIO");
    QTest::newRow("digits") << true << false << true << QStringLiteral("1234567890");
    QTest::newRow("special") << true << true << false << punctuation;
    QTest::newRow("everything") << false << true << true << QStringLiteral("lIO1234567890") + punctuation;
}

void TestGuiPassword::optionsChangeTheAlphabet()
{
    QFETCH(bool, noSimilar);
    QFETCH(bool, special);
    QFETCH(bool, digits);
    QFETCH(QString, extra);

    Window w;
    const QString before = w.state.package.g_current_password;
    findControl<QCheckBox>(w.main, "no_similar_chars_chk")->setChecked(noSimilar);
    findControl<QCheckBox>(w.main, "use_special_chars_chk")->setChecked(special);
    findControl<QCheckBox>(w.main, "use_digits_chk")->setChecked(digits);
    findControl<QSpinBox>(w.main, "pass_length_edtnum")->setValue(40);
    // Options take effect with the next password only.
    QCOMPARE(w.state.package.g_current_password, before);

    QSet<QChar> seen;
    // 200 passwords of 40 characters give 8000 draws. With the largest alphabet of 95 characters
    // each is expected about 84 times, so all should appear, and the equality also shows that no
    // other character did.
    for (int i = 0; i < 200; ++i) {
        findControl<QPushButton>(w.main, "refresh_password_btn")->click();
        QCOMPARE(w.state.package.g_current_password.size(), 40);
        seen.unite(charSet(w.state.package.g_current_password));
    }
    QCOMPARE(seen, charSet(kLetters + extra));
    QVERIFY(w.dialogs.shown.isEmpty());
}

void TestGuiPassword::lengthField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("length");
    QTest::newRow("one") << "1" << 1;
    QTest::newRow("twelve") << "12" << 12;
    // Values are held to 1 through 40: zero and an empty field become 1, and anything above 40
    // becomes 40.
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("empty") << "" << 1;
    QTest::newRow("over the bound") << "41" << 40;
    QTest::newRow("far over the bound") << "99999999999" << 40;
}

void TestGuiPassword::lengthField()
{
    QFETCH(QString, typed);
    QFETCH(int, length);

    Window w;
    // The field's own editor, as typing would leave it before the box corrects it.
    findControl<QSpinBox>(w.main, "pass_length_edtnum")->findChild<QLineEdit*>()->setText(typed);
    findControl<QPushButton>(w.main, "refresh_password_btn")->click();
    QCOMPARE(w.state.package.g_current_password.size(), length);
    QCOMPARE(findControl<QSpinBox>(w.main, "pass_length_edtnum")->value(), length);
    // text() is checked too, so the editor may not keep the out-of-range digits.
    QCOMPARE(findControl<QSpinBox>(w.main, "pass_length_edtnum")->text(), QString::number(length));
    QCOMPARE(w.label(), QString(length, QLatin1Char('*')));
}

void TestGuiPassword::readyPackageQuestions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("yes");

    // Each button gets three rows: no question when nothing is ready, and No and Yes when the
    // package is ready.
    for (const char* button : {"refresh_password_btn", "refresh_file_name_btn"}) {
        const QByteArray name(button);
        QTest::newRow(name + ", nothing ready") << button << false << false;
        QTest::newRow(name + ", ready, No") << button << true << false;
        QTest::newRow(name + ", ready, Yes") << button << true << true;
    }
}

void TestGuiPassword::readyPackageQuestions()
{
    QFETCH(QString, button);
    QFETCH(bool, ready);
    QFETCH(bool, yes);

    Window w;
    const bool password = button == QLatin1String("refresh_password_btn");
    const QString passwordBefore = w.state.package.g_current_password;
    const QString nameBefore = findControl<QLineEdit>(w.main, "file_location_edt")->text();
    w.state.package.g_file_is_ready = ready;
    if (ready)
        w.dialogs.expectQuestion(password ? kNewPasswordQuestion : kNewNameQuestion, yes);

    w.main.findChild<QPushButton*>(button)->click();

    QVERIFY(w.dialogs.allAnswered());
    // Without a ready package the button acts at once, and with one only Yes lets it act. Acting
    // clears the ready flag and changes only the button's own value.
    const bool goesAhead = !ready || yes;
    QCOMPARE(w.state.package.g_file_is_ready, !goesAhead);
    QCOMPARE(w.state.package.g_current_password != passwordBefore, password && goesAhead);
    QCOMPARE(findControl<QLineEdit>(w.main, "file_location_edt")->text() != nameBefore, !password && goesAhead);
    QVERIFY(findControl<QPlainTextEdit>(w.main, "rMemoEx1")->toPlainText().isEmpty());
}

void TestGuiPassword::newNamesNeverNameAnExistingFile()
{
    Window w;
    QStringList names{findControl<QLineEdit>(w.main, "file_location_edt")->text()};
    // Twenty rounds, each creating a file at the previous name so the generator must pass over it.
    for (int i = 0; i < 20; ++i) {
        // The archive of the previous name was built.
        QFile built(names.last());
        QVERIFY(built.open(QIODevice::WriteOnly));
        built.close();

        findControl<QPushButton>(w.main, "refresh_file_name_btn")->click();
        const QString name = findControl<QLineEdit>(w.main, "file_location_edt")->text();
        // The name is printed on failure to show which one repeated.
        QVERIFY2(!names.contains(name), qPrintable(name));
        QVERIFY(!QFile::exists(name));
        QCOMPARE(QFileInfo(name).absolutePath(), QDir(Paths::tempFolder()).absolutePath());
        names.append(name);
    }
    // Only the built archives are left behind, no reservations.
    QCOMPARE(QDir(Paths::tempFolder()).entryList({QStringLiteral("vel*.tmp")}, QDir::Files), QStringList());
    for (const QString& name : std::as_const(names))
        QFile::remove(name);
}

void TestGuiPassword::nameFailureKeepsTheField()
{
    Window w;
    const QString before = findControl<QLineEdit>(w.main, "file_location_edt")->text();
    // Every name the clock could give is taken by an earlier archive.
    const QString folder = Paths::tempFolder() + QStringLiteral("/vel");
    // Names are vel, then n in upper-case hexadecimal, then .zip, from vel1.zip to velFFFF.zip.
    for (quint32 n = 1; n <= 0xFFFF; ++n) {
        QFile taken(folder + QString::number(n, 16).toUpper() + QStringLiteral(".zip"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
    }
    // The expected message ends with a space and is compared exactly.
    w.dialogs.expectMessage(QStringLiteral("Nie udało się wygenerować nazwy pliku "));
    findControl<QPushButton>(w.main, "refresh_file_name_btn")->click();
    QVERIFY(w.dialogs.allAnswered());
    // A failed generation leaves the previous name in the field.
    QCOMPARE(findControl<QLineEdit>(w.main, "file_location_edt")->text(), before);
    // All 65535 files are removed so later tests can make names again.
    for (quint32 n = 1; n <= 0xFFFF; ++n)
        QFile::remove(folder + QString::number(n, 16).toUpper() + QStringLiteral(".zip"));
}

void TestGuiPassword::locationChangeWhileReady_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<bool>("yes");
    QTest::newRow("typed, No") << "type" << false;
    QTest::newRow("typed, Yes") << "type" << true;
    QTest::newRow("chosen, No") << "choose" << false;
    QTest::newRow("chosen, Yes") << "choose" << true;
}

void TestGuiPassword::locationChangeWhileReady()
{
    QFETCH(QString, via);
    QFETCH(bool, yes);

    Window w;
    const QString built = Paths::tempFolder() + QStringLiteral("/paczka.zip");
    // The field and g_file_name both point at one archive marked as built.
    findControl<QLineEdit>(w.main, "file_location_edt")->setText(built);
    w.state.package.g_file_name = built;
    w.state.package.g_file_is_ready = true;

    QString changed;
    if (via == QLatin1String("type")) {
        changed = built + QLatin1Char('x');
        w.dialogs.expectQuestion(kLocationQuestion, yes);
        findControl<QLineEdit>(w.main, "file_location_edt")->setFocus();
        findControl<QLineEdit>(w.main, "file_location_edt")->end(false);
        // Typing x at the end is a single edit, which must ask once.
        QTest::keyClick(findControl<QLineEdit>(w.main, "file_location_edt"), Qt::Key_X);
    } else {
        changed = QDir::homePath() + QStringLiteral("/dla klienta.zip");
        // Choosing a location shows the save dialog first and then the question, two dialogs
        // against one for typing.
        w.dialogs.expectSaveFile(changed).expectQuestion(kLocationQuestion, yes);
        findControl<QPushButton>(w.main, "choose_folder_btn")->click();
    }

    QVERIFY(w.dialogs.allAnswered());
    QCOMPARE(w.dialogs.shown.size(), via == QLatin1String("type") ? 1 : 2);
    QCOMPARE(w.state.package.g_file_is_ready, !yes);
    // No puts the field back to the built name; Yes keeps the change and clears the ready flag.
    QCOMPARE(findControl<QLineEdit>(w.main, "file_location_edt")->text(), yes ? changed : built);
    QCOMPARE(findControl<QPlainTextEdit>(w.main, "rMemoEx1")->toPlainText(),
             yes ? QStringLiteral("Plik zostanie wygenerowany") : QString());

    // Choosing nothing changes nothing.
    w.dialogs.expectSaveFile(QString());
    findControl<QPushButton>(w.main, "choose_folder_btn")->click();
    QVERIFY(w.dialogs.allAnswered());
    QCOMPARE(findControl<QLineEdit>(w.main, "file_location_edt")->text(), yes ? changed : built);
}

VELMORA_GUI_TEST_MAIN(TestGuiPassword)
#include "tst_gui_password.moc"
