// One press of "Wyślij", one shipment: input that comes while a send or its build runs is
// dropped, never replayed once the send is over, and the window keeps painting while it
// waits. Real input events on the window against the SMTP server and the maker's service
// started by the test; each shipment is counted where it arrives.
#include "BuildConfig.h"
#include "model/AppState.h"
#include "platform/FileOpener.h"
#include "platform/TaskPolling.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/Files.h"
#include "support/GuiTestMain.h"
#include "support/HttpsFixture.h"
#include "support/ScriptedDialogs.h"
#include "support/SendSettings.h"
#include "support/SendingWindow.h"
#include "support/SmtpFixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace {

const QString makerHost = QStringLiteral(VELMORA_MAKER_HOST);
const QString fileTo = QStringLiteral("anna@odbiorca.example");

enum class Input {
    DoubleClick,           // a double click on the button
    ClicksDuringBuild,     // more clicks and a key press while the package is being built
    ClicksDuringSmtp,      // more clicks while the server holds the message
    AccessibleDuringBuild, // a press through the accessibility bus while the package is being built
    SendDuringPreview      // "Wyślij" pressed while "Podgląd pliku" builds the package
};

// Notes what the preview would open, instead of the desktop's opener.
class RecordingOpener : public FileOpener
{
public:
    QStringList opened;
    void open(const QString& path) override { opened << path; }
};

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QPoint centreIn(QWidget* window, QWidget* control)
{
    return control->mapTo(window, control->rect().center());
}

} // namespace

Q_DECLARE_METATYPE(Input)

class TestGuiSendOnce : public QObject
{
    Q_OBJECT

    SmtpFixture m_smtp;
    HttpsFixture m_https{{makerHost}};
    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onePressOneShipment_data();
    void onePressOneShipment();
};

void TestGuiSendOnce::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(startDefaultPeers(m_smtp, m_https, {makerHost}, 10, 20));
    QVERIFY(saveOwnSmtpSettings(m_smtp, {{QStringLiteral("MAIL_MAX_ATTACHMENT_SIZE"), 100 << 20}}));
}

void TestGuiSendOnce::cleanupTestCase()
{
    clearDefaultPeers();
}

void TestGuiSendOnce::onePressOneShipment_data()
{
    QTest::addColumn<Input>("input");
    QTest::newRow("double click") << Input::DoubleClick;
    QTest::newRow("clicks and a key during the build") << Input::ClicksDuringBuild;
    QTest::newRow("clicks during a slow SMTP transfer") << Input::ClicksDuringSmtp;
    QTest::newRow("accessibility press during the build") << Input::AccessibleDuringBuild;
    QTest::newRow("Wyślij during the preview's build") << Input::SendDuringPreview;
}

void TestGuiSendOnce::onePressOneShipment()
{
    QFETCH(Input, input);
    const bool duringBuild =
        input == Input::ClicksDuringBuild || input == Input::AccessibleDuringBuild || input == Input::SendDuringPreview;

    // A package large enough that its build is still running when the first loop turns.
    const QString source = m_dir.filePath(QStringLiteral("raport.bin"));
    QByteArray content(duringBuild ? 48 << 20 : 4000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
    QVERIFY(writeFile(source, content));

    SmtpFixture::Config config;
    if (input == Input::ClicksDuringSmtp) {
        config.stall = SmtpFixture::Config::Stall::Data;
        config.stallSeconds = 2;
    }
    QVERIFY(m_smtp.setConfig(config));
    m_smtp.clearMessages();
    m_https.clearRequests();

    ScriptedDialogs dialogs;
    SendingWindow sending(dialogs, {source});
    Tmain& main = sending.main;
    AppState& state = sending.state;
    RecordingOpener opener;
    main.setFileOpener(&opener);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(dialogs.allAnswered());
    QVERIFY(main.databaseAvailable());

    auto* fileToEdit = findControl<QLineEdit>(main, "file_to_edt");
    auto* passToEdit = findControl<QLineEdit>(main, "pass_to_edt");
    auto* sendButton = findControl<QPushButton>(main, "send_btn");
    auto* memo = findControl<QPlainTextEdit>(main, "rMemoEx1");
    QTest::keyClicks(fileToEdit, fileTo);
    QTest::keyClicks(passToEdit, QStringLiteral(" ")); // no password recipient, and no question
    QWindow* window = main.windowHandle();
    const QPoint sendPoint = centreIn(&main, sendButton);

    // What the test sees from inside the send.
    bool sawTheWait = false;
    bool controlsOff = true;
    bool accessibleAnswered = false;
    int paintsDuringTransfer = 0;
    bool transferHeldWhilePainted = false;
    PaintCounter paints;
    memo->viewport()->installEventFilter(&paints);

    const auto pressAgain = [&] {
        sawTheWait = TaskPolling::isWaiting();
        QTest::mouseClick(window, Qt::LeftButton, {}, sendPoint);
        sendButton->setFocus();
        QTest::keyClick(window, Qt::Key_Space);
        QTest::mouseDClick(window, Qt::LeftButton, {}, sendPoint);
    };

    switch (input) {
    case Input::DoubleClick:
        QTest::mouseDClick(window, Qt::LeftButton, {}, sendPoint);
        break;
    case Input::ClicksDuringBuild:
    case Input::AccessibleDuringBuild:
    case Input::SendDuringPreview:
        QTimer::singleShot(0, &main, [&] {
            // The build is the first wait of the send; nothing is ready before it ends.
            controlsOff = !state.package.g_file_is_ready;
            for (const char* name : {"send_btn", "preview_btn", "Button1", "PNGSpeedButton1", "file_location_edt",
                                     "refresh_password_btn", "wyslij_plik_ponownie_btn"})
                controlsOff = controlsOff && !findControl<QWidget>(main, name)->isEnabled();
            controlsOff = controlsOff && !findControl<QToolBar>(main, "ToolBar1")->isEnabled();
            if (input != Input::AccessibleDuringBuild) {
                pressAgain();
            } else {
                sawTheWait = TaskPolling::isWaiting();
                QAccessibleInterface* button = QAccessible::queryAccessibleInterface(sendButton);
                accessibleAnswered = button && button->text(QAccessible::Name).contains(QStringLiteral("Wyślij")) &&
                                     button->state().disabled;
                if (button && button->actionInterface())
                    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
        });
        QTest::mouseClick(window, Qt::LeftButton, {},
                          input == Input::SendDuringPreview ? centreIn(&main, findControl<QWidget>(main, "preview_btn"))
                                                            : sendPoint);
        break;
    case Input::ClicksDuringSmtp: {
        // While the server holds the message: the window paints, and presses come.
        QTimer ticker;
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, &main, [&] {
            if (m_smtp.messages().isEmpty() && ticks == 0 &&
                memo->toPlainText().contains(QStringLiteral("Przesyłka zarejestrowana"))) {
                ++ticks;
                const int before = paints.paints;
                memo->viewport()->update();
                QTest::qWait(200);
                paintsDuringTransfer = paints.paints - before;
                transferHeldWhilePainted = m_smtp.messages().isEmpty() && TaskPolling::isWaiting();
                pressAgain();
            }
        });
        ticker.start(100);
        QTest::mouseClick(window, Qt::LeftButton, {}, sendPoint);
        ticker.stop();
        break;
    }
    }

    // Anything kept back would arrive now and start a second shipment.
    QTest::qWait(500);
    QVERIFY(dialogs.allAnswered());
    QVERIFY(sendButton->isEnabled());
    if (input != Input::DoubleClick) {
        QVERIFY(sawTheWait);
        if (duringBuild)
            QVERIFY(controlsOff);
    }
    if (input == Input::AccessibleDuringBuild)
        QVERIFY(accessibleAnswered);
    if (input == Input::ClicksDuringSmtp) {
        QVERIFY2(paintsDuringTransfer > 0, "the window did not paint while the transfer waited");
        QVERIFY(transferHeldWhilePainted);
    }

    if (input == Input::SendDuringPreview) {
        // Built and shown, and nothing sent: the package waits for a press of its own.
        QVERIFY(state.package.g_file_is_ready);
        QCOMPARE(opener.opened, QStringList{state.package.g_file_name});
        QVERIFY(m_https.requests().isEmpty());
        QVERIFY(m_smtp.messages().isEmpty());
        sending.dataModule.disconnectAll();
        return;
    }
    QCOMPARE(m_https.requests().size(), 1);
    QCOMPARE(m_smtp.messages().size(), 1);
    QCOMPARE(m_smtp.messages().first().rcptTo, QStringList{fileTo});
    QVERIFY2(memo->toPlainText().endsWith(QStringLiteral("Plik wysłany pomyśnie")), qPrintable(memo->toPlainText()));
    QVERIFY(!state.package.g_file_is_ready);
    sending.dataModule.disconnectAll();
}

VELMORA_GUI_TEST_MAIN(TestGuiSendOnce)
#include "tst_gui_sendonce.moc"
