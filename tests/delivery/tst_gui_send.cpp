// "Wyślij" in the main window: the sending page's fields go out through the real services
// to an SMTP server and the maker's registration service started by the test. One window
// runs the sends in turn: a declined question, a shipment with a password e-mail, a resend
// from the archive page, and a shipment whose password goes through the QR window.
#include "BuildConfig.h"
#include "delivery/SendOperation.h"
#include "delivery/widgets/TfrmQRCode.h"
#include "model/AppState.h"
#include "platform/Paths.h"
#include "shell/widgets/SendingPage.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/HttpsFixture.h"
#include "support/Isql.h"
#include "support/ScriptedDialogs.h"
#include "support/SendSettings.h"
#include "support/SendingWindow.h"
#include "support/SevenZip.h"
#include "support/SmtpFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <functional>

namespace {

const QString makerHost = QStringLiteral(VELMORA_MAKER_HOST);
const QString fileTo = QStringLiteral("anna@odbiorca.example");
const QString passTo = QStringLiteral("hasla@odbiorca.example");
const QString userFrom = QStringLiteral("nadawca@firma.example");

// Scripted answers that first let the test look at the window while the prompt is up.
class ObservedDialogs : public ScriptedDialogs
{
public:
    std::function<void()> whileShown;

    void message(const QString& text) override
    {
        if (whileShown)
            whileShown();
        ScriptedDialogs::message(text);
    }
    bool question(const QString& text) override
    {
        if (whileShown)
            whileShown();
        return ScriptedDialogs::question(text);
    }
};

} // namespace

class TestGuiSend : public QObject
{
    Q_OBJECT

    SmtpFixture m_smtp;
    HttpsFixture m_https{{makerHost}};
    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sendFromTheMainWindow();
};

void TestGuiSend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QSettings().clear();
    // The program's own peers are the fixtures, for the whole process.
    QVERIFY(startDefaultPeers(m_smtp, m_https, {makerHost}, 5, 10));

    // The settings row as the user saved it: the own SMTP server, the QR method for numbers.
    QVERIFY(
        saveOwnSmtpSettings(m_smtp, {{QStringLiteral("MAIL_SUBJECT"), QStringLiteral("Plik {plik} dla Ciebie")},
                                     {QStringLiteral("SMS_TEMPLATE"), QStringLiteral("Plik {plik}, hasło: {hasło}")}}));
}

void TestGuiSend::cleanupTestCase()
{
    clearDefaultPeers();
}

void TestGuiSend::sendFromTheMainWindow()
{
    const QString source = m_dir.filePath(QStringLiteral("umowa końcowa.pdf"));
    QVERIFY(writeFile(source, QByteArray(4000, 'u')));

    ObservedDialogs dialogs;
    SendingWindow sending(dialogs, {source});
    Tmain& main = sending.main;
    AppState& state = sending.state;
    main.show();
    QVERIFY(dialogs.allAnswered());
    QVERIFY(main.databaseAvailable());
    QCOMPARE(state.settings.mail.g_mail_method, MailMethod::OwnSmtp);

    auto* fileToEdit = findControl<QLineEdit>(main, "file_to_edt");
    auto* passToEdit = findControl<QLineEdit>(main, "pass_to_edt");
    auto* locationEdit = findControl<QLineEdit>(main, "file_location_edt");
    auto* sendButton = findControl<QPushButton>(main, "send_btn");
    auto* memo = findControl<QPlainTextEdit>(main, "rMemoEx1");
    const QString firstName = locationEdit->text();
    QVERIFY(!firstName.isEmpty());

    // Without a password recipient the send asks; while it asks the button is off, and a
    // second press starts nothing (no second question comes).
    QTest::keyClicks(fileToEdit, fileTo);
    bool enabledWhileAsked = true;
    dialogs.whileShown = [&] {
        enabledWhileAsked = sendButton->isEnabled();
        findControl<SendingPage>(main, "wysylanie_ts")->send_btnClick();
    };
    dialogs.expectQuestion(QStringLiteral("Nie podano żadnego odbiorcy hasła."), false);
    QTest::mouseClick(sendButton, Qt::LeftButton);
    dialogs.whileShown = nullptr;
    QVERIFY(dialogs.allAnswered());
    QVERIFY(!enabledWhileAsked);
    QVERIFY(sendButton->isEnabled());
    QVERIFY(state.package.g_file_is_ready); // built, then kept for the next press
    QVERIFY(m_smtp.messages().isEmpty());
    QVERIFY(m_https.requests().isEmpty());

    // The subject template as the settings page holds it now, not yet saved.
    auto* subjectEdit = findControl<QLineEdit>(main, "rDBEdit8");
    subjectEdit->selectAll();
    QTest::keyClicks(subjectEdit, QStringLiteral("Pilne: {plik} dla Ciebie"));
    QCOMPARE(subjectEdit->text(), QStringLiteral("Pilne: {plik} dla Ciebie"));

    // With an address as password recipient the shipment goes out.
    const QString archive = state.package.g_file_name;
    const QString password = state.package.g_current_password;
    const qint32 fileId = state.package.g_file_id;
    QCOMPARE(archive, firstName);
    // The length reaches the next password only, which the send makes once it is through.
    findControl<QSpinBox>(main, "pass_length_edtnum")->setValue(13);
    QTest::keyClicks(passToEdit, passTo);
    QTest::mouseClick(sendButton, Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());
    QVERIFY(sendButton->isEnabled());

    const QString shortName = QFileInfo(archive).fileName();
    const QList<SmtpFixture::Message> messages = m_smtp.messages();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).rcptTo, QStringList{fileTo});
    QCOMPARE(messages.at(0).mailFrom, userFrom);
    QCOMPARE(messages.at(0).login, QStringLiteral("user"));
    QVERIFY(messages.at(0).tls);
    SmtpFixture::Parsed parsed;
    QVERIFY(SmtpFixture::parse(messages.at(0).file, parsed));
    QCOMPARE(parsed.header(QStringLiteral("Subject")),
             QStringLiteral("Pilne: ") + shortName + QStringLiteral(" dla Ciebie"));
    QByteArray attached;
    for (const SmtpFixture::Parsed::Part& part : parsed.parts)
        if (part.fileName == shortName)
            attached = part.content;
    QCOMPARE(attached, readFile(archive));

    QCOMPARE(messages.at(1).rcptTo, QStringList{passTo});
    SmtpFixture::Parsed passwordMail;
    QVERIFY(SmtpFixture::parse(messages.at(1).file, passwordMail));
    QCOMPARE(passwordMail.header(QStringLiteral("Subject")), SendOperation::passwordMailSubject());
    const QString mailedPassword = QRegularExpression(QStringLiteral("hasło: (\\S+)"))
                                       .match(QString::fromUtf8(passwordMail.parts.value(0).content))
                                       .captured(1);
    QCOMPARE(mailedPassword, password);
    const SevenZip test = SevenZip::run({QStringLiteral("t"), QStringLiteral("-p") + mailedPassword, archive});
    QVERIFY2(test.exitCode == 0, qPrintable(test.output));

    // Registered once, before the mail.
    QCOMPARE(m_https.requests().size(), 1);
    QCOMPARE(m_https.requests().first().path(), QByteArray("/api/register"));

    // The status memo, step by step.
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected{QStringLiteral("Przesyłka zarejestrowana"), QStringLiteral("Plik wysłany pomyśnie"),
                               QStringLiteral("Hasło pomyśnie wysłane wiadomością email")};
    QVERIFY2(lines.size() >= expected.size() && lines.mid(lines.size() - expected.size()) == expected,
             qPrintable(memo->toPlainText()));

    // A new name and password for the next shipment; the package went out.
    QVERIFY(!state.package.g_file_is_ready);
    QVERIFY(locationEdit->text() != archive);
    QVERIFY(!locationEdit->text().isEmpty());
    QCOMPARE(locationEdit->text(), state.package.draft.location);
    QVERIFY(state.package.g_current_password != password);
    QCOMPARE(state.package.g_current_password.size(), 13);

    // The records, read by another client.
    sending.dataModule.disconnectAll();
    QCOMPARE(
        Isql::query(Paths::databasePath(),
                    QStringLiteral("SELECT MAIL_ADDRESS || '|' || MAIL_METHOD || '|' || "
                                   "TRIM(IIF(COALESCE(CHAR_LENGTH(ERROR), 0) = 0, 'ok', 'error')) || '|' || SUBJECT "
                                   "FROM EMAILS WHERE FILE_ID = %1;")
                        .arg(fileId)),
        QStringList{fileTo + QStringLiteral("|3|ok|Pilne: ") + shortName + QStringLiteral(" dla Ciebie")});
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT PHONE_NUMBER FROM SMSES WHERE FILE_ID = %1;").arg(fileId)),
             QStringList{passTo});

    // The archive page gives the package back, and "Wyślij" sends the stored package again
    // under its FILES row: no new row there, the new EMAILS and SMSES rows point at it.
    const QByteArray sentBytes = readFile(archive);
    const int filesBefore =
        Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM FILES;")).value(0).toInt();
    QVERIFY(QFile::remove(archive)); // only the database keeps it now
    auto* pages = findControl<QTabWidget>(main, "rPageControlEx1");
    pages->setCurrentWidget(findControl<QWidget>(main, "archiwum_ts"));
    auto* grid = findControl<QTableView>(main, "rDBGrid1");
    QCOMPARE(grid->model()->rowCount(), 1);
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::mouseClick(findControl<QAbstractButton>(main, "wyslij_plik_ponownie_btn"), Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());
    QCOMPARE(pages->currentWidget(), findControl<QWidget>(main, "wysylanie_ts"));
    QCOMPARE(fileToEdit->text(), fileTo);
    QCOMPARE(passToEdit->text(), passTo);
    QCOMPARE(QFileInfo(locationEdit->text()).fileName(), shortName);
    QVERIFY(state.package.g_file_is_ready);
    QCOMPARE(state.package.g_file_id, fileId);
    QCOMPARE(state.package.g_current_password, password);
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("Plik z archiwum jest gotowy do ponownego wysłania")));

    m_smtp.clearMessages();
    QTest::mouseClick(sendButton, Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());
    const QList<SmtpFixture::Message> again = m_smtp.messages();
    QCOMPARE(again.size(), 2);
    QVERIFY(SmtpFixture::parse(again.at(0).file, parsed));
    attached.clear();
    for (const SmtpFixture::Parsed::Part& part : parsed.parts)
        if (part.fileName == shortName)
            attached = part.content;
    QCOMPARE(attached, sentBytes);
    QVERIFY(!state.package.g_file_is_ready);

    sending.dataModule.disconnectAll();
    QCOMPARE(Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM FILES;")).value(0).toInt(),
             filesBefore);
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT MAIL_ADDRESS FROM EMAILS WHERE FILE_ID = %1;").arg(fileId)),
             (QStringList{fileTo, fileTo}));
    QCOMPARE(Isql::query(Paths::databasePath(),
                         QStringLiteral("SELECT PHONE_NUMBER FROM SMSES WHERE FILE_ID = %1;").arg(fileId)),
             (QStringList{passTo, passTo}));
    QCOMPARE(Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM EMAILS;")).value(0).toInt(), 2);

    // A phone number as password recipient: a new package, and the password in the QR
    // window, shown while the send waits with its button off.
    passToEdit->clear();
    QTest::keyClicks(passToEdit, QStringLiteral("600 100 200"));
    const QString nextPassword = state.package.g_current_password;
    bool enabledWhileShown = true;
    QString shownText;
    QStringList shownNumbers;
    bool codeDrawn = false;
    dialogs.expectModal([&](QDialog* window) {
        enabledWhileShown = sendButton->isEnabled();
        auto* qr = qobject_cast<TfrmQRCode*>(window);
        if (qr) {
            shownText = qr->messageText();
            auto* numbers = findControl<QComboBox>(*qr, "rComboBoxEx1");
            for (int i = 0; i < numbers->count(); ++i)
                shownNumbers << numbers->itemText(i);
            codeDrawn = !qr->codeImage().isNull();
        }
        return int(QDialog::Accepted);
    });
    m_smtp.clearMessages();
    QTest::mouseClick(sendButton, Qt::LeftButton);
    QVERIFY(dialogs.allAnswered());
    QVERIFY(!enabledWhileShown);
    QVERIFY(sendButton->isEnabled());
    QCOMPARE(shownNumbers, QStringList{QStringLiteral("+48600100200")});
    QVERIFY2(shownText.contains(QStringLiteral("hasło: ") + nextPassword), qPrintable(shownText));
    QVERIFY(codeDrawn);
    QCOMPARE(m_smtp.messages().size(), 1);
    QVERIFY(memo->toPlainText().endsWith(QStringLiteral("Plik wysłany pomyśnie\nHasło wysłane")));
    const qint32 thirdId = state.package.g_file_id;
    QVERIFY(thirdId != fileId);
    QVERIFY(state.package.g_current_password != nextPassword);
    sending.dataModule.disconnectAll();
    QCOMPARE(
        Isql::query(
            Paths::databasePath(),
            QStringLiteral("SELECT PHONE_NUMBER || '|' || SMS_METHOD FROM SMSES WHERE FILE_ID = %1;").arg(thirdId)),
        QStringList{QStringLiteral("+48600100200|1")});
}

VELMORA_GUI_TEST_MAIN(TestGuiSend)
#include "tst_gui_send.moc"
