/*
 * Tests the update window together with the main window and a local HTTPS fixture that answers for
 * the maker's host. A check started from the window must leave its verdict in both memos, show the
 * main window's link and store the information file. The maintainer's Base64 tool must round-trip
 * text. The toolbar must stay centred, both when the window is resized and in the pure toolBarLeft
 * arithmetic.
 */
#include "BuildConfig.h"
#include "model/AppState.h"
#include "platform/HttpClient.h"
#include "platform/Paths.h"
#include "shell/widgets/Taktualizacja_http.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/HttpsFixture.h"
#include "support/ScriptedDialogs.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

// The update window wired to the main window: the check's outcome reaches the status memo
// and the update link, and the maintainer's Base64 tool appears on Ctrl+A.
class TestUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        // Requests for the maker's host go to the fixture instead of the network.
        HttpClient::setDefaultOptions(m_server.clientOptions({QString::fromLatin1(VELMORA_MAKER_HOST)}));
    }

    void newerVersionReachesTheMainWindow()
    {
        const QString setupUrl = QStringLiteral("https://" VELMORA_MAKER_HOST "/pobierz/setup.sh");
        // The served version 9.5 counts as newer, so the check ends in an offer; the lines end in
        // CRLF and the url names the setup address the link must show.
        QVERIFY(m_server.addFile(QStringLiteral("update/velmora.txt"),
                                 "[update]\r\nversion=9.5\r\ninfo=\r\nurl=" + setupUrl.toLatin1() + "\r\n"));
        ScriptedDialogs dialogs;
        // The offer is answered No, so nothing is downloaded and the window closes again.
        dialogs.expectUpdateOffer(QStringLiteral("Czy chcesz uruchomić aktualizację programu?"), false);
        AppState state;
        Taktualizacja_http update;
        Tmain main(dialogs, state, {});
        // Only the update window's slot is filled; the other four windows are null here.
        main.setWindows({nullptr, nullptr, nullptr, nullptr, &update});

        // ToolButton1 runs the check synchronously, so the results can be checked right after the
        // click.
        findControl<QToolButton>(update, "ToolButton1")->click();

        QVERIFY(dialogs.allAnswered());
        QVERIFY(!update.isVisible()); // No closes the window again
        QVERIFY(findControl<QPlainTextEdit>(main, "rMemoEx1")
                    ->toPlainText()
                    .contains(QStringLiteral("Wersja 9.5 programu jest dostępna")));
        QVERIFY(!findControl<QLabel>(main, "rURLLabel1")->isHidden());
        QVERIFY(findControl<QLabel>(main, "rURLLabel1")->text().contains(setupUrl));
        QVERIFY(findControl<QPlainTextEdit>(update, "Memo1")
                    ->toPlainText()
                    .contains(QStringLiteral("Wersja 9.5 jest dostępna")));
        // The fetched information file is kept on disk after the check.
        QVERIFY(QFile::exists(Paths::updateInfoPath()));
    }

    void maintainerToolEncodesAndDecodes()
    {
        Taktualizacja_http update;
        QVERIFY(findControl<QPushButton>(update, "Button3")->isHidden() &&
                findControl<QPushButton>(update, "Button4")->isHidden());
        QVERIFY(findControl<QPlainTextEdit>(update, "Memo1")->isReadOnly());

        // Action1 shows the hidden encode and decode buttons and makes the memo writable.
        findControl<QAction>(update, "Action1")->trigger();
        QVERIFY(!findControl<QPushButton>(update, "Button3")->isHidden() &&
                !findControl<QPushButton>(update, "Button4")->isHidden());
        QVERIFY(!findControl<QPlainTextEdit>(update, "Memo1")->isReadOnly());

        const QString text = QStringLiteral("Nowa wersja: poprawki błędów\nżółć");
        findControl<QPlainTextEdit>(update, "Memo1")->setPlainText(text);
        // Button3 replaces the memo text with its Base64 form; Button4 below turns it back, so the
        // text must survive the round trip unchanged.
        findControl<QPushButton>(update, "Button3")->click();
        QCOMPARE(findControl<QPlainTextEdit>(update, "Memo1")->toPlainText(),
                 QStringLiteral("Tm93YSB3ZXJzamE6IHBvcHJhd2tpIGKz6mTzdw0Kv/Oz5g=="));
        findControl<QPushButton>(update, "Button4")->click();
        QCOMPARE(findControl<QPlainTextEdit>(update, "Memo1")->toPlainText(), text);
    }

    void toolBarStaysInTheMiddle()
    {
        Taktualizacja_http update;
        update.show();
        // One width narrower than the start width and one wider; each must give the position that
        // toolBarLeft computes from the frame width.
        for (const int width : {475, 600, 333}) {
            update.resize(width, 475);
            // Processing events lets the resize and relayout take effect before the position is
            // read.
            QCoreApplication::processEvents();
            // The toolbar's position relative to the window's own origin.
            const int left = findControl<QToolBar>(update, "ToolBar1")->mapTo(&update, QPoint(0, 0)).x();
            QCOMPARE(left, Taktualizacja_http::toolBarLeft(update.frameGeometry().width(),
                                                           findControl<QToolBar>(update, "ToolBar1")->width()));
        }
    }

    void toolBarCentred_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("toolBarWidth");
        QTest::addColumn<int>("left");
        // Expected left is (windowWidth - toolBarWidth) / 2, with halves rounded to even: (491 -
        // 100) / 2 = 195.5 goes up to 196, and (491 - 98) / 2 = 196.5 goes down to 196.
        QTest::newRow("whole") << 491 << 101 << 195;
        QTest::newRow("half up to even") << 491 << 100 << 196;       // 195.5
        QTest::newRow("half down to even") << 491 << 98 << 196;      // 196.5
        // A bar wider than the window gives a negative left, and the same rounding holds: -50.5
        // goes to -50 and -51.5 to -52.
        QTest::newRow("narrower than the bar") << 100 << 201 << -50; // -50.5
        QTest::newRow("negative half to even") << 100 << 203 << -52; // -51.5
    }

    void toolBarCentred()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, toolBarWidth);
        QFETCH(int, left);
        QCOMPARE(Taktualizacja_http::toolBarLeft(windowWidth, toolBarWidth), left);
    }

private:
    // One fixture serves every test of the class, started once in initTestCase.
    HttpsFixture m_server{{QString::fromLatin1(VELMORA_MAKER_HOST)}};
};

VELMORA_GUI_TEST_MAIN(TestUpdateWindow)
#include "tst_gui_updatewindow.moc"
