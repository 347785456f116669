// The hand-off to the desktop's mail client through a recording xdg-email placed first
// on PATH.
#include "platform/MailClient.h"
#include "support/Files.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Appends each call's arguments to calls.txt, one per line between "--call" markers, and
// exits with the code in the file "exitcode" when there is one.
const QByteArray standIn = R"sh(#!/bin/sh
here=$(dirname "$0")
echo "--call" >> "$here/calls.txt"
for a in "$@"; do printf '%s\n' "$a" >> "$here/calls.txt"; done
[ -f "$here/exitcode" ] && exit "$(cat "$here/exitcode")"
exit 0
)sh";

} // namespace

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
    QTemporaryDir* m_bin = nullptr;
    QByteArray m_path;

    QList<QStringList> calls() const;
};

void TestXdgMailClient::init()
{
    m_bin = new QTemporaryDir;
    const QString script = m_bin->filePath(QStringLiteral("xdg-email"));
    QVERIFY(writeFile(script, standIn));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_bin->path()) + ':' + m_path);
}

void TestXdgMailClient::cleanup()
{
    qputenv("PATH", m_path);
    delete m_bin;
    m_bin = nullptr;
}

QList<QStringList> TestXdgMailClient::calls() const
{
    QList<QStringList> calls;
    const QStringList lines =
        QString::fromUtf8(readFile(m_bin->filePath(QStringLiteral("calls.txt")))).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line == QLatin1String("--call"))
            calls.append(QStringList());
        else if (!calls.isEmpty() && !line.isEmpty())
            calls.last().append(line);
    }
    return calls;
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
    QCOMPARE(calls(), expected);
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
        qputenv("PATH", QFile::encodeName(m_bin->filePath(QStringLiteral("nothing"))));
    else
        QVERIFY(writeFile(m_bin->filePath(QStringLiteral("exitcode")), exitCode.toUtf8()));

    XdgMailClient client;
    QString text;
    QVERIFY(!client.compose(QStringLiteral("s"), QStringLiteral("b"), {QStringLiteral("a@b.pl")}, QString(), &text));
    QVERIFY2(text.contains(error), qPrintable(text));
}

VELMORA_TEST_MAIN(TestXdgMailClient)
#include "tst_xdgmailclient.moc"
