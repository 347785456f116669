/*
 * Drives PackageSession against scripted dialogs and a recording status report to check how each
 * change on the sending page treats an archive that is already built. A table-driven test crosses
 * every trigger with a ready or not-ready package and a Yes or No answer. It then checks the
 * return value, the ready flag, the status lines and the rows left, and that the recorded archive
 * name and id survive. Other tests cover clearing, recording a package with its password, the
 * close and preview questions, and renewing name and password from the draft. Each test queues its
 * expected questions and answers before the call and then checks allAnswered.
 */
#include "model/FileList.h"
#include "model/PackageState.h"
#include "package/PackageSession.h"
#include "support/RecordingStatusReport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestMain.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The tests compare these question texts exactly. kRebuildQuestion is shared by add, clear, new
// name and the name renewal, so changing it affects all of those rows.
const QString kRebuildQuestion =
    QStringLiteral("Plik jest przygotowany do wysłania. Konieczne będzie ponowne utworzenie. Czy kontynować?");
const QString kDropQuestion = QStringLiteral("Plik archiwum jest już wygenerowany. Konieczne będzie ponowne "
                                             "wygenerowanie pliku. Czy chcesz dodać kolejne pliki do wysłania?");
const QString kLocationQuestion = QStringLiteral("Plik archiwum jest gotowy do wysłania. Konieczne będzie ponowne "
                                                 "wygenerowanie. Czy na pewnio zmienić nazwę?");
const QString kPasswordQuestion = QStringLiteral("Wygeneroway plik posiada już wprowadzone hasło i nie został jeszcze "
                                                 "wysłany. Czy na pewno wygenerować nowe hasło?");
// clearList asks this before any ready-package question, so readyPackageRule queues it first for
// the clear trigger.
const QString kClearQuestion = QStringLiteral("Czy na pewno wyczyścić listę?");
// These are the lines expected in report.lines. Add records kAddedLine whether or not a package
// was ready. Drop and location record kStatusLine only after a Yes to a ready package. Clear
// records kClearedLine in both cases.
const QString kAddedLine = QStringLiteral("Konieczne ponowne wygenerowanie pliku archiwum");
const QString kStatusLine = QStringLiteral("Plik zostanie wygenerowany");
const QString kClearedLine = QStringLiteral("Lista plików wyczyszczona");

// Two captioned rows give removal and clearing something to act on; readyPackageRule expects 2, 1
// or 0 rows afterwards.
FileList twoRows()
{
    FileList list;
    for (const char* name : {"a.txt", "b.txt"}) {
        FileListRow row;
        row.caption = QString::fromLatin1(name);
        list.rows.append(row);
    }
    return list;
}

// Runs one sending-page change through the session; true when the change goes ahead.
bool trigger(const QString& name, PackageSession& session, FileList& list)
{
    if (name == QLatin1String("add"))
        return session.mayAddByButton();
    if (name == QLatin1String("drop"))
        return session.mayAddPath();
    // removeRow asks nothing and returns nothing, so the change always counts as going ahead; row
    // 0 is the one removed.
    if (name == QLatin1String("remove")) {
        session.removeRow(list, 0);
        return true;
    }
    if (name == QLatin1String("clear"))
        return session.clearList(list);
    // Switching the hidden-names option also returns nothing, so it is reported as going ahead.
    if (name == QLatin1String("hidden names")) {
        session.hiddenNamesSwitched();
        return true;
    }
    if (name == QLatin1String("location"))
        return session.mayChangeLocation();
    if (name == QLatin1String("new name"))
        return session.mayRenewName();
    if (name == QLatin1String("new password"))
        return session.mayRenewPassword();
    // A misspelled trigger name in the data table aborts the whole run here rather than failing
    // one row.
    qFatal("unknown trigger");
}

} // namespace

// Every change of the sending page that makes a built archive stale, with a package ready
// or not, and the user's answer to its question.
class TestPackageSession : public QObject
{
    Q_OBJECT

private slots:
    // Each trigger in the list becomes three rows. With a ready package, a Yes goes ahead and
    // leaves the package not ready, and a No stops and keeps it ready with no line recorded. With
    // no ready package nothing is asked and the change goes ahead. For example, "drop, ready, Yes"
    // expects kDropQuestion, true, readyAfter false and {kStatusLine}.
    void readyPackageRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question"); // empty: nothing is asked
        QTest::addColumn<bool>("goesAhead");
        QTest::addColumn<bool>("readyAfter");
        QTest::addColumn<QStringList>("lines");

        struct Trigger
        {
            const char* name;
            QString question;
            QStringList linesWhenReady; // after a Yes
            QStringList linesWhenNotReady;
        };
        const QList<Trigger> triggers{
            {"add", kRebuildQuestion, {kAddedLine}, {kAddedLine}},
            {"drop", kDropQuestion, {kStatusLine}, {}},
            {"clear", kRebuildQuestion, {kClearedLine}, {kClearedLine}},
            {"location", kLocationQuestion, {kStatusLine}, {}},
            {"new name", kRebuildQuestion, {}, {}},
            {"new password", kPasswordQuestion, {}, {}},
        };
        for (const Trigger& t : triggers) {
            QTest::addRow("%s, ready, Yes", t.name)
                << QString::fromLatin1(t.name) << true << true << t.question << true << false << t.linesWhenReady;
            QTest::addRow("%s, ready, No", t.name)
                << QString::fromLatin1(t.name) << true << false << t.question << false << true << QStringList();
            QTest::addRow("%s, not ready", t.name)
                << QString::fromLatin1(t.name) << false << false << QString() << true << false << t.linesWhenNotReady;
        }
        // Neither asks: the option always makes the package stale, removing a row never does.
        QTest::newRow("hidden names, ready")
            << QStringLiteral("hidden names") << true << false << QString() << true << false << QStringList();
        QTest::newRow("hidden names, not ready")
            << QStringLiteral("hidden names") << false << false << QString() << true << false << QStringList();
        QTest::newRow("remove, ready") << QStringLiteral("remove") << true << false << QString() << true << true
                                       << QStringList();
        QTest::newRow("remove, not ready")
            << QStringLiteral("remove") << false << false << QString() << true << false << QStringList();
    }

    void readyPackageRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, ready);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        QFETCH(bool, goesAhead);
        QFETCH(bool, readyAfter);
        QFETCH(QStringList, lines);

        // The name and id are given values so the end of the test can prove that neither answer
        // loses them.
        PackageState state;
        state.g_file_is_ready = ready;
        state.g_file_name = QStringLiteral("/tmp/gotowa.zip");
        state.g_file_id = 12;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        PackageSession session(state, dialogs, report);
        FileList list = twoRows();

        // The clear question is answered Yes, so clearList goes on to the trigger's own question;
        // queuing it second would break the clear rows.
        if (name == QLatin1String("clear"))
            dialogs.expectQuestion(kClearQuestion, true);
        if (!question.isEmpty())
            dialogs.expectQuestion(question, yes);

        QCOMPARE(trigger(name, session, list), goesAhead);
        QVERIFY(dialogs.allAnswered());
        // For clear, the trigger's question must be the last one shown, after kClearQuestion.
        if (!question.isEmpty())
            QCOMPARE(dialogs.shown.last().text, question);
        QCOMPARE(state.g_file_is_ready, readyAfter);
        QCOMPARE(report.lines, lines);
        // The built archive is still known after any answer: a No puts its path back.
        QCOMPARE(state.g_file_name, QStringLiteral("/tmp/gotowa.zip"));
        QCOMPARE(state.g_file_id, 12);

        // A refused change keeps both rows, clear empties the list, remove drops one, and anything
        // else leaves two. So "remove, ready" goes ahead with 1 row left, and "clear, ready, No"
        // keeps 2.
        const int rowsLeft = !goesAhead                        ? 2
                             : name == QLatin1String("clear")  ? 0
                             : name == QLatin1String("remove") ? 1
                                                               : 2;
        QCOMPARE(list.rows.size(), rowsLeft);
    }

    // An empty list returns false before any question is queued. A No then leaves the rows, focus
    // index 1, the ready flag and the empty report untouched.
    void clearingAnEmptyListOrAnsweringNoChangesNothing()
    {
        PackageState state;
        state.g_file_is_ready = true;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        PackageSession session(state, dialogs, report);

        FileList empty;
        QVERIFY(!session.clearList(empty));

        FileList list = twoRows();
        list.focusedIndex = 1;
        dialogs.expectQuestion(kClearQuestion, false);
        QVERIFY(!session.clearList(list));
        QVERIFY(dialogs.allAnswered());
        QCOMPARE(list.rows.size(), 2);
        QCOMPARE(list.focusedIndex, 1);
        QVERIFY(state.g_file_is_ready);
        QVERIFY(report.lines.isEmpty());
    }

    // setPassword alone does not make a package ready. packageRecorded stores the path, the id and
    // the password set earlier, and after it isReady holds.
    void packageIsReadyOnlyWhenRecorded()
    {
        PackageState state;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        PackageSession session(state, dialogs, report);
        session.setPassword(QStringLiteral("tajne"));
        QVERIFY(!session.isReady());

        session.packageRecorded(QStringLiteral("/tmp/nowa.zip"), 5);
        QVERIFY(session.isReady());
        QCOMPARE(state.g_file_name, QStringLiteral("/tmp/nowa.zip"));
        QCOMPARE(state.g_file_id, 5);
        QCOMPARE(state.g_current_password, QStringLiteral("tajne"));

        // Closing and previewing ask while it is ready.
        dialogs.expectQuestion(QStringLiteral("Czy na pewno zamknąć program?"), false)
            .expectQuestion(QStringLiteral("Czy wygenerować ponownie?"), false);
        QVERIFY(!session.mayClose());
        QVERIFY(!session.mayRebuildForPreview());
        QVERIFY(dialogs.allAnswered());
        // Refusing both questions leaves the package ready.
        QVERIFY(session.isReady());
    }

    // The renewals of the refresh buttons and of a finished send work on the draft alone:
    // the name goes to the temporary folder, the password follows the draft's options.
    void renewalFromTheDraft_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("renewed");
        // With no ready package nothing is asked and both renewals happen. With one, a No to the
        // name also brings the password question, again answered No, and neither renewal happens.
        QTest::newRow("none ready") << false << false << true;
        QTest::newRow("ready, yes") << true << true << true;
        QTest::newRow("ready, no") << true << false << false;
    }

    void renewalFromTheDraft()
    {
        QFETCH(bool, ready);
        QFETCH(bool, yes);
        QFETCH(bool, renewed);

        QTemporaryDir temp;
        // TEMP points at the temporary directory so the final check can compare the renewed name's
        // folder with it.
        qputenv("TEMP", temp.path().toLocal8Bit());
        PackageState state;
        state.g_file_is_ready = ready;
        state.g_current_password = QStringLiteral("stare");
        state.draft.location = temp.filePath(QStringLiteral("moja.zip"));
        // The renewed password's size is later checked against this length of 23.
        state.draft.password.length = 23;
        ScriptedDialogs dialogs;
        RecordingStatusReport report;
        PackageSession session(state, dialogs, report);
        // Each spy should count one emission per renewal that goes ahead and none otherwise.
        QSignalSpy locations(&session, &PackageSession::locationChanged);
        QSignalSpy passwords(&session, &PackageSession::passwordChanged);

        if (ready) {
            dialogs.expectQuestion(kRebuildQuestion, yes);
            // A Yes to the name leaves no ready package to ask about for the password.
            if (!yes)
                dialogs.expectQuestion(kPasswordQuestion, false);
        }
        session.renewName();
        session.renewPassword();
        QVERIFY(dialogs.allAnswered());

        QCOMPARE(locations.count(), renewed ? 1 : 0);
        QCOMPARE(passwords.count(), renewed ? 1 : 0);
        // The ready flag survives only when a ready package was kept by a No; a Yes, or no package
        // at all, leaves it false.
        QCOMPARE(state.g_file_is_ready, ready && !renewed);
        if (renewed) {
            QCOMPARE(QFileInfo(state.draft.location).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
            QVERIFY(state.draft.location.endsWith(QLatin1String(".zip")));
            QCOMPARE(state.g_current_password.size(), 23);
        } else {
            QCOMPARE(state.draft.location, temp.filePath(QStringLiteral("moja.zip")));
            QCOMPARE(state.g_current_password, QStringLiteral("stare"));
        }
    }
};

VELMORA_TEST_MAIN(TestPackageSession)
#include "tst_packagesession.moc"
