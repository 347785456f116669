// Programs that Velmora starts must not keep its database: each road that starts one is
// taken by a copy of this test running as the program, with the database attached, and a
// stand-in that stays alive lists what it got. Once the program has ended, the isql tool
// attaches the database while the stand-in still runs.
#include "delivery/ArchivePackages.h"
#include "platform/EventLog.h"
#include "platform/FileOpener.h"
#include "platform/MailClient.h"
#include "platform/Paths.h"
#include "shell/SetupLauncher.h"
#include "store/TDataModule1.h"
#include "support/ArchiveRows.h"
#include "support/Files.h"
#include "support/Isql.h"
#include "support/RecordingDesktop.h"
#include "support/RuntimeFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

namespace {

const char* const roadVariable = "VELMORA_TEST_ROAD";
// Four signature bytes plus 18 zero bytes, 22 bytes in all; every road that hands over a file
// writes these bytes to it first.
const QByteArray emptyZip = "PK\x05\x06" + QByteArray(18, '\0');

// The program's side of a road, in the copy: the database stays attached while the road
// starts its program, as it does in the running program. 0 when the road was taken.
int takeRoad(const QString& road)
{
    // The copy opens the same database the parent later checks with isql: it attaches it if it is
    // already there, otherwise it creates it, so on every road the child holds a live connection
    // while it starts the program.
    MemoryEventLog log;
    TDataModule1 db(log);
    const QString database = Paths::databasePath();
    if (QFileInfo::exists(database)) {
        db.setDatabase(database);
        db.ensureConnected();
    } else {
        db.createdatabase(database);
    }
    // Every file road reuses this one path, so each copy overwrites the archive the previous road
    // left behind.
    const QString archive = Paths::tempFolder() + QStringLiteral("/paczka.zip");

    bool taken = false;
    if (road == QLatin1String("hand-off")) {
        QString error;
        writeFile(archive, emptyZip);
        // On failure the error text goes to the forwarded output, and the nonzero exit code makes
        // the parent's exit-code check fail.
        taken = XdgMailClient(1500).compose(QStringLiteral("Przesyłka"), QStringLiteral("Treść\r\n"),
                                            {QStringLiteral("jan@odbiorca.example")}, archive, &error);
        if (!taken)
            qWarning().noquote() << error;
    } else if (road == QLatin1String("preview")) {
        writeFile(archive, emptyZip);
        taken = DesktopFileOpener().tryOpen(archive);
    } else if (road == QLatin1String("archive page open")) {
        ArchiveRows::Package package;
        package.name = QStringLiteral("archiwalna.zip");
        package.password = QStringLiteral("Haslo123");
        package.bytes = emptyZip;
        // The package is stored in the database first, so the archive page opens it by its row id,
        // the way a user would.
        const qint32 id = ArchiveRows::insertPackage(db, package);
        ScriptedDialogs dialogs;
        DesktopFileOpener opener;
        // The road counts as taken only if the open succeeds and every scripted dialog answer was
        // used.
        taken = ArchivePackages(db, dialogs, opener).open(id) && dialogs.allAnswered();
    } else if (road == QLatin1String("setup launcher")) {
        // The handler path comes from the variable the parent sets before it starts this copy.
        taken = CreateProcessSimple(qEnvironmentVariable("VELMORA_TEST_SETUP")) == SetupStart::Started;
    } else if (road == QLatin1String("setup launcher, associated program")) {
        writeFile(archive, emptyZip);
        // Here the launcher gets a data file rather than a program, so the desktop's program for
        // .zip files is what runs.
        taken = CreateProcessSimple(archive) == SetupStart::Started;
    }
    // The child disconnects before it returns; a connection still held by the started program
    // would surface later as a failed isql attach.
    db.disconnectAll();
    // An unknown road leaves taken false and gives exit code 1.
    return taken ? 0 : 1;
}

} // namespace

class TestChildPrograms : public QObject
{
    Q_OBJECT

    RuntimeFolder m_runtime;

private slots:
    void initTestCase() { QVERIFY(m_runtime.isValid()); }

    void roads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("hand-off to the mail client") << "hand-off";
        QTest::newRow("preview") << "preview";
        QTest::newRow("archive page open") << "archive page open";
        QTest::newRow("setup launcher") << "setup launcher";
        QTest::newRow("setup launcher, a file opened with its program") << "setup launcher, associated program";
    }

    void roads()
    {
        QFETCH(QString, road);
        RecordingDesktop desktop;
        QVERIFY(desktop.isValid());
        // This is set before the child starts, so the process environment copied at the next step
        // carries it to the child.
        qputenv("VELMORA_TEST_SETUP", QFile::encodeName(desktop.handlerPath()));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(roadVariable), road);
        program.setProcessEnvironment(environment);
        // Forwarded channels let the child's warnings appear in this test's output.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child is this same executable; main sends it down the road branch because the road
        // variable is set.
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QVERIFY(desktop.waitForRuns(1, 15000));
        const RecordingDesktop::Run run = desktop.runs().first();
        QVERIFY(RecordingDesktop::isAlive(run.pid));
        // What each road hands over: the message, the package, or nothing to a setup program.
        if (road == QLatin1String("hand-off"))
            QVERIFY2(run.arguments.value(0).startsWith(QLatin1String("mailto:jan@odbiorca.example?")),
                     qPrintable(run.arguments.join(QLatin1Char(' '))));
        else if (road == QLatin1String("setup launcher"))
            QVERIFY(run.arguments.isEmpty());
        else
            QVERIFY2(run.arguments.value(0).endsWith(QLatin1String(".zip")), qPrintable(run.arguments.join(' ')));
        const QString lockFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // No inherited descriptor may point into the program folder or the runtime folder; on
        // failure the message lists every descriptor.
        for (const QString& target : run.targets())
            QVERIFY2(!target.startsWith(Paths::programFolder()) && !target.startsWith(lockFolder),
                     qPrintable(run.descriptors.join(QLatin1Char('\n'))));

        QCOMPARE(Isql::query(Paths::databasePath(), QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE;")),
                 QStringList{QStringLiteral("1")});
        QVERIFY(RecordingDesktop::isAlive(run.pid));
    }
};

int main(int argc, char** argv)
{
    // A copy started by a road skips the test environment and runs only its road, and its return
    // value becomes its exit code.
    if (qEnvironmentVariableIsSet(roadVariable)) {
        QGuiApplication app(argc, argv);
        Paths::initApplicationIdentity();
        return takeRoad(qEnvironmentVariable(roadVariable));
    }
    // The test run builds its environment before the application object exists and applies the
    // identity after it is created.
    TestEnvironment environment;
    QGuiApplication app(argc, argv);
    environment.applyIdentity();
    TestChildPrograms tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_childprograms.moc"
