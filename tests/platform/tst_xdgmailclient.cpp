// The hand-off to the desktop's mail client through a recording xdg-email placed first
// on PATH.
#include "platform/MailClient.h"
#include "platform/ProgramEnd.h"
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
    void nothingOpensOnceTheProgramEnds(); // last: the program's end cannot be taken back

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

// The archive's message with its attachment and two recipients as one address list, then
// the password message without one; Polish texts and shell metacharacters arrive as given,
// line breaks as LF, and an empty subject or body is left out.
void TestXdgMailClient::argumentLists()
{
    XdgMailClient client;
    QString error;
    QVERIFY(client.compose(QStringLiteral("Plik zażółć.zip"), QStringLiteral("Treść $(rm -rf ~) `id`;\r\ndruga\r\n"),
                           {QStringLiteral("a@b.pl"), QStringLiteral("-c+d@e.pl")}, QStringLiteral("/tmp/a b.zip"),
                           &error));
    QVERIFY(
        client.compose(QString(), QStringLiteral("Hasło: \"Ab&1\""), {QStringLiteral("x y@ż.pl")}, QString(), &error));
    QVERIFY(client.compose(QStringLiteral("s"), QString(), {QStringLiteral("x@y.pl")}, QString(), &error));
    QVERIFY(error.isEmpty());

    const QList<QStringList> expected{
        {"--utf8", "--subject", "Plik zażółć.zip", "--body", "Treść $(rm -rf ~) `id`;", "druga", "--attach",
         "/tmp/a b.zip", "mailto:a@b.pl,-c+d@e.pl"},
        {"--utf8", "--body", "Hasło: \"Ab&1\"", "mailto:x%20y@%C5%BC.pl"},
        {"--utf8", "--subject", "s", "mailto:x@y.pl"},
    };
    QCOMPARE(m_xdgEmail->calls(), expected);
    // The recorder writes one argument per line: the body's single break shows as one.
    QVERIFY(!m_xdgEmail->callsText().contains(QLatin1Char('\r')));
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

// A stop signal during a send of a package that was already built: no compose window opens.
void TestXdgMailClient::nothingOpensOnceTheProgramEnds()
{
    ProgramEnd::request();
    XdgMailClient client;
    QString text;
    QVERIFY(!client.compose(QStringLiteral("s"), QStringLiteral("b"), {QStringLiteral("a@b.pl")}, QString(), &text));
    QVERIFY2(text.contains(QStringLiteral("program jest zamykany")), qPrintable(text));
    QVERIFY(m_xdgEmail->calls().isEmpty());
}

VELMORA_TEST_MAIN(TestXdgMailClient)
#include "tst_xdgmailclient.moc"
