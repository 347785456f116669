// SIGTERM in the middle of a send: the program as the user runs it (runVelmora) is started
// as a child process that presses "Wyślij" itself, its SMTP server takes the message and
// never answers; the signal ends the transfer, the program records the failed mail and
// ends within 5 s, with the database closed behind it.
#include "BuildConfig.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "platform/SmtpClient.h"
#include "support/ChildProgram.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/HttpsFixture.h"
#include "support/Isql.h"
#include "support/RuntimeFolder.h"
#include "support/SendSettings.h"
#include "support/SmtpFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>

namespace {

const QString makerHost = QStringLiteral(VELMORA_MAKER_HOST);
const QString fileTo = QStringLiteral("anna@odbiorca.example");
const char* childVariable = "VELMORA_TEST_SEND_CHILD";

// In the child: the peers are the parent's fixtures, and once the main window is up the
// user's part is played: a recipient, no password recipient, a click on "Wyślij".
void playTheUser()
{
    SmtpClient::Options smtp;
    smtp.caFile = qEnvironmentVariable("VELMORA_TEST_SMTP_CA");
    SmtpClient::setDefaultOptions(smtp);
    HttpClient::Options http;
    http.caFile = qEnvironmentVariable("VELMORA_TEST_HTTPS_CA");
    http.connectTo = qEnvironmentVariable("VELMORA_TEST_HTTPS_CONNECT_TO").split(QLatin1Char(' '));
    http.connectTimeoutSeconds = 5;
    HttpClient::setDefaultOptions(http);

    auto* poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, [poll] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* send = window->findChild<QPushButton*>(QStringLiteral("send_btn"));
            if (!send || !window->isVisible() || !send->isEnabled())
                continue;
            poll->stop();
            window->findChild<QLineEdit*>(QStringLiteral("file_to_edt"))->setText(fileTo);
            window->findChild<QLineEdit*>(QStringLiteral("pass_to_edt"))->setText(QStringLiteral(" "));
            QTest::mouseClick(send, Qt::LeftButton);
            return;
        }
    });
    poll->start(100);
}

} // namespace

class TestGuiSendTermination : public QObject
{
    Q_OBJECT

    SmtpFixture m_smtp;
    HttpsFixture m_https{{makerHost}};
    QTemporaryDir m_dir;
    RuntimeFolder m_runtime;
    int m_sends = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_runtime.isValid());
        QVERIFY2(m_smtp.start(), qPrintable(m_smtp.errorText()));
        QVERIFY2(m_https.start(), qPrintable(m_https.errorText()));
        m_https.setReply("POST", QStringLiteral("/api/register"), HttpsFixture::Reply{200, "OK"});
        SmtpFixture::Config config;
        config.stall = SmtpFixture::Config::Stall::Data;
        config.stallSeconds = 120;
        QVERIFY(m_smtp.setConfig(config));
        QVERIFY(saveOwnSmtpSettings(m_smtp));
    }

    void signalDuringTheMailRecordsItsFailure_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void signalDuringTheMailRecordsItsFailure()
    {
        QFETCH(int, signalNumber);
        const QString source = m_dir.filePath(QStringLiteral("umowa.pdf"));
        QVERIFY(writeFile(source, QByteArray(20000, 'u')));

        QProcessEnvironment environment = childEnvironment(childVariable, QStringLiteral("1"));
        environment.insert(QStringLiteral("VELMORA_TEST_SMTP_CA"), m_smtp.caFile());
        environment.insert(QStringLiteral("VELMORA_TEST_HTTPS_CA"), m_https.caFile());
        environment.insert(QStringLiteral("VELMORA_TEST_HTTPS_CONNECT_TO"),
                           m_https.clientOptions({makerHost}).connectTo.join(QLatin1Char(' ')));
        QProcess velmora;
        startChild(velmora, environment, {source});
        m_https.clearRequests();
        QVERIFY(velmora.waitForStarted(10000));

        // Registered: the message follows at once, and the server holds it after its data.
        QDeadlineTimer registered(60000);
        const auto registrations = [this] {
            int count = 0;
            for (const HttpsFixture::Request& request : m_https.requests())
                count += request.path() == "/api/register";
            return count;
        };
        while (registrations() == 0 && !registered.hasExpired() && velmora.state() == QProcess::Running)
            QThread::msleep(50);
        QCOMPARE(registrations(), 1);
        QThread::msleep(1500);
        QCOMPARE(velmora.state(), QProcess::Running);

        const QString ended = endsCleanlyOnSignal(velmora, signalNumber, 5000);
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
        QVERIFY(m_smtp.messages().isEmpty());

        // The failure road of the archive's mail: its EMAILS row, with the reason.
        ++m_sends;
        QCOMPARE(Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM EMAILS;")),
                 QStringList{QString::number(m_sends)});
        const QStringList rows = Isql::query(
            Paths::databasePath(),
            QStringLiteral("SELECT MAIL_ADDRESS || '|' || MAIL_METHOD || '|' || CAST(ERROR AS VARCHAR(2000)) "
                           "FROM EMAILS "
                           "WHERE ID = (SELECT MAX(ID) FROM EMAILS);"));
        QVERIFY2(rows.size() == 1, qPrintable(rows.join(QLatin1Char('\n'))));
        QVERIFY2(rows.first().startsWith(fileTo + QStringLiteral("|3|")), qPrintable(rows.first()));
        QVERIFY2(rows.first().contains(QStringLiteral("przerwane")), qPrintable(rows.first()));
    }
};

VELMORA_GUI_TEST_MAIN_WITH_CHILD(TestGuiSendTermination, childVariable, playTheUser)
#include "tst_gui_sendtermination.moc"
