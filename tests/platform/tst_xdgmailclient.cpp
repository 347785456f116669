// The hand-off to the desktop's mail client through a recording xdg-email placed first
// on PATH.
#include "platform/MailClient.h"
#include "support/RecordingXdgEmail.h"
#include "support/TestMain.h"

#include <QFile>

#include <memory>

class TestXdgMailClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void argumentLists();
    void failures_data();
    void failures();

private:
    std::unique_ptr<RecordingXdgEmail> m_xdgEmail;
};

void TestXdgMailClient::init()
{
    m_xdgEmail = std::make_unique<RecordingXdgEmail>();
    QVERIFY(m_xdgEmail->isValid());
}

void TestXdgMailClient::cleanup()
{
    m_xdgEmail.reset();
}

// The archive's message with its attachment and two recipients, then the password message
// without one; Polish texts and shell metacharacters arrive as given.
void TestXdgMailClient::argumentLists()
{
    XdgMailClient client;
    QString error;
    QVERIFY(client.compose(QStringLiteral("Plik zażółć.zip"), QStringLiteral("Treść $(rm -rf ~) `id`;"),
                           {QStringLiteral("a@b.pl"), QStringLiteral("c@d.pl")}, QStringLiteral("/tmp/a b.zip"),
                           &error));
    QVERIFY(client.compose(QStringLiteral("Hasło z programu x"), QStringLiteral("Hasło: \"Ab&1\""),
                           {QStringLiteral("x@y.pl")}, QString(), &error));
    QVERIFY(error.isEmpty());

    const QList<QStringList> expected{
        {"--utf8", "--subject", "Plik zażółć.zip", "--body", "Treść $(rm -rf ~) `id`;", "--attach", "/tmp/a b.zip",
         "a@b.pl", "c@d.pl"},
        {"--utf8", "--subject", "Hasło z programu x", "--body", "Hasło: \"Ab&1\"", "x@y.pl"},
    };
    QCOMPARE(m_xdgEmail->calls(), expected);
}

void TestXdgMailClient::failures_data()
{
    QTest::addColumn<QString>("exitCode"); // empty: no xdg-email on PATH at all
    QTest::addColumn<QString>("error");

    QTest::newRow("no mail client") << "3"
                                    << "nie znaleziono programu pocztowego";
    QTest::newRow("client refused") << "4"
                                    << "program pocztowy nie przyjął wiadomości";
    QTest::newRow("other code") << "9"
                                << "kodem 9";
    QTest::newRow("xdg-email missing") << ""
                                       << "nie znaleziono programu xdg-email";
}

void TestXdgMailClient::failures()
{
    QFETCH(QString, exitCode);
    QFETCH(QString, error);

    if (exitCode.isEmpty())
        qputenv("PATH", QFile::encodeName(m_xdgEmail->folder() + QStringLiteral("/nothing")));
    else
        QVERIFY(m_xdgEmail->setExitCode(exitCode.toUtf8()));

    XdgMailClient client;
    QString text;
    QVERIFY(!client.compose(QStringLiteral("s"), QStringLiteral("b"), {QStringLiteral("a@b.pl")}, QString(), &text));
    QVERIFY2(text.contains(error), qPrintable(text));
}

VELMORA_TEST_MAIN(TestXdgMailClient)
#include "tst_xdgmailclient.moc"
