/*
 * Checks every image button on the main window's sending page against one table row each. QtTest
 * runs imageButtons once per row built by imageButtons_data, and each run builds a fresh Tmain,
 * finds the button by object name and compares its drawing setup, geometry and accessibility. A
 * button with a caption is checked loosely on size and strictly on where the caption lies, while a
 * button without one must match its size exactly.
 */
#include "model/AppState.h"
#include "platform/widgets/ImageButton.h"
#include "shell/widgets/Tmain.h"
#include "support/Controls.h"
#include "support/GuiTestMain.h"
#include "support/ScriptedDialogs.h"

#include <QAccessible>
#include <QTabWidget>

// QTest::addColumn and QFETCH store values in QVariant, so the layout enum needs this metatype
// declaration to be used as a column.
Q_DECLARE_METATYPE(ImageButton::Layout)

// The image buttons of the sending page: each draws its picture itself, at its size and
// place, and is still named for the accessibility bus.
class TestSendingButtons : public QObject
{
    Q_OBJECT

private slots:
    // Columns are the object name, expected layout, expected size, the picture's square edge and
    // the accessible name; for example 48 means a 48 x 48 picture.
    void imageButtons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<ImageButton::Layout>("layout");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("picture");
        QTest::addColumn<QString>("spokenName");

        QTest::newRow("Button1") << "Button1" << ImageButton::Layout::GlyphTop << QSize(70, 80) << 48 << "Dodaj plik";
        QTest::newRow("Button2") << "Button2" << ImageButton::Layout::GlyphTop << QSize(82, 80) << 48 << "Dodaj folder";
        QTest::newRow("PNGSpeedButton1") << "PNGSpeedButton1" << ImageButton::Layout::GlyphTop << QSize(82, 80) << 48
                                         << "Wyczyść listę";
        QTest::newRow("send_btn") << "send_btn" << ImageButton::Layout::GlyphTop << QSize(68, 73) << 48 << "Wyślij";
        QTest::newRow("preview_btn") << "preview_btn" << ImageButton::Layout::GlyphTop << QSize(83, 73) << 48
                                     << "Podgląd pliku";
        QTest::newRow("end_btn") << "end_btn" << ImageButton::Layout::GlyphTop << QSize(68, 73) << 48 << "Zakończ";
        QTest::newRow("refresh_password_btn") << "refresh_password_btn" << ImageButton::Layout::GlyphLeft
                                              << QSize(26, 24) << 24 << "Wygeneruj nowe hasło";
        QTest::newRow("address_book_file_btn") << "address_book_file_btn" << ImageButton::Layout::GlyphLeft
                                               << QSize(28, 24) << 24 << "Odbiorca pliku z książki adresowej";
        // The row name is passed straight to findControl, so it must stay spelled exactly as here,
        // doubled underscore included.
        QTest::newRow("address_book_pass__btn") << "address_book_pass__btn" << ImageButton::Layout::GlyphLeft
                                                << QSize(28, 24) << 24 << "Odbiorca hasła z książki adresowej";
        QTest::newRow("address_book_btn") << "address_book_btn" << ImageButton::Layout::GlyphLeft << QSize(58, 45) << 48
                                          << "Wybierz odbiorcę pliku i odbiorcę hasła";
        QTest::newRow("PNGSpeedButton3") << "PNGSpeedButton3" << ImageButton::Layout::GlyphLeft << QSize(28, 24) << 24
                                         << "Dodaj odbiorców do książki adresowej";
        QTest::newRow("refresh_file_name_btn")
            << "refresh_file_name_btn" << ImageButton::Layout::GlyphLeft << QSize(26, 24) << 24 << "Nowa nazwa pliku";
        QTest::newRow("choose_folder_btn")
            << "choose_folder_btn" << ImageButton::Layout::GlyphLeft << QSize(26, 24) << 24 << "Wybierz folder";
    }

    void imageButtons()
    {
        QFETCH(QString, name);
        QFETCH(ImageButton::Layout, layout);
        QFETCH(QSize, size);
        QFETCH(int, picture);
        QFETCH(QString, spokenName);

        // Each row gets its own dialogs, state and window, so nothing one row does to the window
        // carries into the next.
        ScriptedDialogs dialogs;
        AppState state;
        Tmain main(dialogs, state, {});
        main.show();
        // Visibility and geometry are only meaningful once the window is actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // qobject_cast yields null when the found control is not an ImageButton, which the next
        // check reports.
        auto* button = qobject_cast<ImageButton*>(findControl<QPushButton>(main, qPrintable(name)));
        QVERIFY2(button, "not an image button");
        QVERIFY(button->isVisible());
        QVERIFY(button->isFlat());
        QCOMPARE(button->pictureLayout(), layout);
        // deviceIndependentSize divides the pixel size by the device pixel ratio, so a 96 x 96
        // picture at ratio 2 still counts as 48 x 48.
        QCOMPARE(button->picture().deviceIndependentSize().toSize(), QSize(picture, picture));
        // The picture is drawn by the button alone, never a second time as the push button's icon.
        QVERIFY(button->icon().isNull());
        // With no caption nothing depends on the font, so the size must match exactly.
        if (button->text().isEmpty()) {
            QCOMPARE(button->size(), size);
        } else {
            // A font larger than the one the size was made for may widen it, never shrink it.
            QVERIFY2(button->width() >= size.width() && button->height() >= size.height(),
                     qPrintable(QStringLiteral("%1 x %2").arg(button->width()).arg(button->height())));
            // The caption must start inside the button and end before its right and bottom edges;
            // at x 10 with extent 50, a 68 wide button passes since 60 is at most 68.
            const ImageButtonGeometry::Rects rects = button->paintRects();
            QVERIFY(rects.captionTopLeft.x() >= 0);
            QVERIFY(rects.captionTopLeft.x() + button->captionExtent().width() <= button->width());
            QVERIFY(rects.captionTopLeft.y() + button->captionExtent().height() <= button->height());
        }

        // The accessible name must match the row's text, and the press action must be offered so
        // assistive tools can activate the button.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), spokenName);
        QVERIFY(accessible->actionInterface() &&
                accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
};

VELMORA_GUI_TEST_MAIN(TestSendingButtons)

#include "tst_gui_sendingbuttons.moc"
