#include "delivery/SmsQrCode.h"
#include "delivery/widgets/QrWindowPresenter.h"
#include "delivery/widgets/TfrmQRCode.h"
#include "platform/widgets/SearchMemo.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"
#include "support/Zbar.h"

#include <QComboBox>
#include <QLabel>

namespace {

const QString first = QStringLiteral("+48600100200");
const QString second = QStringLiteral("+48700300400");
const QString message = QStringLiteral("Hasło: Źdźbło-7&x=1%\nPlik: paczka łódź.zip");

QByteArray decodedCode(const TfrmQRCode& window)
{
    QByteArray data;
    if (!Zbar::decode(window.codeImage(), data))
        return QByteArrayLiteral("<no code>");
    return data;
}

// The window's outer size as the code asks for it: the code plus 20 pixels wide; the code,
// the number panel (63), the hint panel (74) and 40 pixels high.
QSize expectedOuterSize(const TfrmQRCode& window)
{
    const QSize code = window.codeImage().size();
    return {code.width() + 20, code.height() + 63 + 74 + 40};
}

} // namespace

class TestGuiQrWindow : public QObject
{
    Q_OBJECT

private slots:
    void codeFollowsNumberAndText()
    {
        TfrmQRCode window;
        ScriptedDialogs dialogs;
        QrWindowPresenter presenter(window, dialogs);
        auto* combo = window.findChild<QComboBox*>(QStringLiteral("rComboBoxEx1"));
        auto* memo = window.findChild<SearchMemo*>(QStringLiteral("rMemoEx1"));
        auto* image = window.findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(combo && memo && image);

        dialogs.expectModal([&](QDialog* shown) {
            [&] {
                QCOMPARE(shown, &window);
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                QCOMPARE(window.windowTitle(), QStringLiteral("Kod QR do wysłania wiadomości SMS"));
                QVERIFY(!combo->isEditable());
                QCOMPARE(combo->count(), 2);
                QCOMPARE(combo->currentText(), first);
                QCOMPARE(memo->toPlainText(), message);

                // The code for the first number and the text, line break kept, as UTF-8.
                QCOMPARE(decodedCode(window), SmsQrCode::payload(first, message).toUtf8());
                QCOMPARE(image->size(), window.codeImage().size());
                QCOMPARE(window.frameGeometry().size(), expectedOuterSize(window));

                // Another number redraws the code for it.
                combo->setCurrentIndex(1);
                QCOMPARE(decodedCode(window), SmsQrCode::payload(second, message).toUtf8());

                // Every change of the text redraws it; a longer text needs a larger code,
                // and the window follows.
                const int before = window.codeImage().width();
                memo->moveCursor(QTextCursor::End);
                QTest::keyClicks(memo, QStringLiteral(" Dopisek: dodatkowy tekst, aby kod urosl o wersje."));
                const QString edited = memo->toPlainText();
                QVERIFY(edited.endsWith(QStringLiteral("wersje.")));
                QCOMPARE(decodedCode(window), SmsQrCode::payload(second, edited).toUtf8());
                QVERIFY(window.codeImage().width() > before);
                QCOMPARE(window.frameGeometry().size(), expectedOuterSize(window));

                // A click on the window's background makes the list a drop-down list again.
                combo->setEditable(true);
                QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(window.width() - 3, 3));
                QVERIFY(!combo->isEditable());
            }();
            window.hide();
            return 0;
        });

        const QString returned = presenter.showQrCodes({first, second}, message);
        QVERIFY(dialogs.allAnswered());
        QVERIFY(returned.startsWith(message + QStringLiteral(" Dopisek:")));
        QCOMPARE(returned, memo->toPlainText());
    }

    // A text no QR code can hold leaves no code and says why instead.
    void textTooLongForACode()
    {
        TfrmQRCode window;
        window.setNumbers({first});
        window.setMessageText(QString(3000, QLatin1Char('x')));
        QVERIFY(window.codeImage().isNull());
        auto* image = window.findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(!image->text().isEmpty());

        // Shortening the text brings the code back.
        window.setMessageText(QStringLiteral("krótko"));
        QCOMPARE(decodedCode(window), SmsQrCode::payload(first, QStringLiteral("krótko")).toUtf8());
        QVERIFY(image->text().isEmpty());
    }
};

VELMORA_GUI_TEST_MAIN(TestGuiQrWindow)
#include "tst_gui_qrwindow.moc"
