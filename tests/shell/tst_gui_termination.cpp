/*
 * Checks that SIGTERM closes the main window without the "file ready" question, both from the main
 * loop and while a modal box runs its own event loop.
 */
#include "model/AppState.h"
#include "shell/widgets/SignalShutdown.h"
#include "shell/widgets/Tmain.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <unistd.h>

// A signal ends the program with a package ready without the close question, also while a
// modal box runs its own loop.
class TestGuiTermination : public QObject
{
    Q_OBJECT

private slots:
    void signalSkipsTheCloseQuestion_data()
    {
        QTest::addColumn<bool>("inModalBox");
        QTest::newRow("main loop") << false;
        QTest::newRow("modal box open") << true;
    }

    void signalSkipsTheCloseQuestion()
    {
        QFETCH(bool, inModalBox);
        ScriptedDialogs dialogs;
        AppState state;
        Tmain main(dialogs, state, {});
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // A ready package is what makes an ordinary close ask the question first.
        state.package.g_file_is_ready = true;

        // What the fault looked like: an end through the windows' close asks first.
        dialogs.expectQuestion(QStringLiteral("Plik jest gotowy do wysłania"), false);
        // The scripted answer is No, so close() is refused and the window stays up for the signal
        // part.
        QVERIFY(!main.close());
        QVERIFY(dialogs.allAnswered());
        // Emptied so the later isEmpty check sees only dialogs shown after the signal.
        dialogs.shown.clear();

        SignalShutdown shutdown;
        QVERIFY(shutdown.isValid());
        QPointer<QMessageBox> box;
        bool boxReturned = false;
        if (inModalBox) {
            // With a 0 ms delay the box opens as soon as exec starts, so the signal at 100 ms
            // lands inside the box's nested loop.
            QTimer::singleShot(0, &main, [&] {
                box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velmora"), QStringLiteral("..."),
                                      QMessageBox::Ok, &main);
                box->exec();
                boxReturned = true;
            });
        }
        // The process signals itself after 100 ms, once the loop (or the box) is running.
        QTimer::singleShot(100, [] { ::kill(::getpid(), SIGTERM); });
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 1 after 10 s turns a hang into a failed QCOMPARE against 0.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(10000);

        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(shutdown.requested());
        QVERIFY(dialogs.shown.isEmpty());
        QVERIFY(!main.isVisible());
        if (inModalBox) {
            QVERIFY(boxReturned);
            QVERIFY(!box->isVisible());
        }
        state.package.g_file_is_ready = false;
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiTermination)
#include "tst_gui_termination.moc"
