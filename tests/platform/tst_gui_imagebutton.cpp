/*
 * Checks ImageButton by driving it and reading back its pixels. The button is pressed through
 * accessibility and the keyboard. Grabbed images are scanned for the picture's exact colour and
 * the caption's blue, and the results are compared with the rectangles paintRects and
 * captionExtent report. Each test sets size, layout, pressed and enabled state before a grab.
 */
#include "platform/widgets/ImageButton.h"
#include "support/GuiTestMain.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

using Layout = ImageButton::Layout;
// Needed for addColumn<Layout> and QFETCH to store the enum in test rows.
Q_DECLARE_METATYPE(ImageButton::Layout)

namespace {

// Matched pixel by pixel; qRgb sets alpha to 255, as pixel() does on an RGB32 image.
const QRgb kPictureColour = qRgb(255, 0, 0);

QPixmap solidPicture(const QSize& size)
{
    QPixmap picture(size);
    picture.fill(QColor::fromRgb(kPictureColour));
    return picture;
}

// The smallest rectangle holding every pixel of the picture's colour.
QRect pictureBounds(const QImage& image)
{
    // Starts null; the union with a 1x1 rectangle gives that rectangle, so an image without the
    // colour yields a null rectangle.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == kPictureColour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The smallest rectangle holding every pixel that the caption's blue tinted.
QRect captionBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Counts pixels whose blue exceeds both red and green by more than 40; neutral greys,
            // with equal channels, fall outside.
            if (qBlue(pixel) - qRed(pixel) > 40 && qBlue(pixel) - qGreen(pixel) > 40)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

QImage painted(QWidget& widget)
{
    // grab paints the widget as shown; RGB32 gives every pixel a fixed alpha, so equality with
    // kPictureColour holds.
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestImageButton : public QObject
{
    Q_OBJECT

private slots:
    void pressedThroughTheAccessibilityBus();
    void drawnWhereTheGeometrySays_data();
    void drawnWhereTheGeometrySays();
    void captionMarksAndCombinedPicture();
};

void TestImageButton::pressedThroughTheAccessibilityBus()
{
    ImageButton button(QStringLiteral("Wyślij"), solidPicture(QSize(48, 48)), Layout::GlyphTop);
    button.setObjectName(QStringLiteral("send_btn"));
    button.resize(68, 73);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Button);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Wyślij"));
    QVERIFY(accessible->actionInterface());
    // A press through the bus is an animated click, which ends a moment later.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // QTRY_COMPARE polls until the delayed click arrives or its timeout ends.
    QTRY_COMPARE(clicked.count(), 1);

    // And by keyboard, as a push button.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 2);

    // Disabled, it does not press.
    button.setEnabled(false);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Gives a delayed click time to come before counting it as absent.
    QTest::qWait(300);
    QCOMPARE(clicked.count(), 2);
}

void TestImageButton::drawnWhereTheGeometrySays_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<Layout>("layout");

    QTest::newRow("above its caption") << QSize(68, 73) << QSize(48, 48) << QStringLiteral("Wyślij")
                                       << Layout::GlyphTop;
    QTest::newRow("beside its caption") << QSize(140, 40) << QSize(24, 24) << QStringLiteral("Wybierz")
                                        << Layout::GlyphLeft;
    QTest::newRow("right of its caption")
        << QSize(140, 40) << QSize(24, 24) << QStringLiteral("Szukaj") << Layout::GlyphRight;
    // The picture sticks out one pixel on the left.
    QTest::newRow("alone, a little left of the centre")
        << QSize(26, 24) << QSize(24, 24) << QString() << Layout::GlyphLeft;
}

void TestImageButton::drawnWhereTheGeometrySays()
{
    QFETCH(QSize, size);
    QFETCH(QSize, pictureSize);
    QFETCH(QString, caption);
    QFETCH(Layout, layout);

    ImageButton button(caption, solidPicture(pictureSize), layout);
    button.setFixedSize(size);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    const QRect visible = button.rect();
    const QRect expected = button.paintRects().picture;
    // The grab holds only the widget's area, so a picture partly outside it is compared by its
    // visible part, as in the last row.
    QCOMPARE(pictureBounds(painted(button)), expected.intersected(visible));

    if (!caption.isEmpty()) {
        // The caption, in a colour of its own, lies in the caption's place.
        QPalette palette = button.palette();
        // A blue caption separates its pixels from the red picture and the grey face for
        // captionBounds.
        palette.setColor(QPalette::ButtonText, Qt::blue);
        button.setPalette(palette);
        const QRect captionRect(button.paintRects().captionTopLeft, button.captionExtent());
        const QRect drawn = captionBounds(painted(button));
        QVERIFY(!drawn.isEmpty());
        QVERIFY2(captionRect.contains(drawn), qPrintable(QStringLiteral("caption drawn at %1,%2 %3x%4")
                                                             .arg(drawn.x())
                                                             .arg(drawn.y())
                                                             .arg(drawn.width())
                                                             .arg(drawn.height())));
    }

    // Pressed, the picture moves 2 pixels right and down.
    button.setDown(true);
    // paintRects reflects the down state at once, without a repaint.
    QCOMPARE(button.paintRects().picture, expected.translated(2, 2));
    QCOMPARE(pictureBounds(painted(button)), expected.translated(2, 2).intersected(visible));
    button.setDown(false);

    // Disabled, the picture is drawn unchanged.
    button.setEnabled(false);
    // The disabled button still draws the exact picture colour over the same area, so the picture
    // is not tinted.
    QCOMPARE(pictureBounds(painted(button)), expected.intersected(visible));
}

void TestImageButton::captionMarksAndCombinedPicture()
{
    // "&" underlines the next letter and takes no room; the caption is measured without it.
    ImageButton button(QStringLiteral("A&B"), solidPicture(QSize(8, 8)), Layout::GlyphLeft);
    QCOMPARE(button.captionExtent(), button.fontMetrics().size(0, QStringLiteral("AB")));
    // No caption and a null picture measure 0 by 0.
    QCOMPARE(ImageButton(QString(), QPixmap(), Layout::GlyphLeft).captionExtent(), QSize(0, 0));

    // While a combination is set, it is the picture, also after a new picture is given.
    QImage part(QSize(16, 16), QImage::Format_ARGB32);
    part.fill(Qt::green);
    QImage overlay(QSize(8, 8), QImage::Format_ARGB32);
    overlay.fill(Qt::blue);
    button.setCombination(part, part, overlay);
    // Two 16x16 parts and an 8x8 overlay give a 36x16 picture.
    QCOMPARE(button.picture().size(), QSize(36, 16));
    button.setPicture(solidPicture(QSize(48, 48)));
    QCOMPARE(button.picture().size(), QSize(36, 16));
    // Null images end the combination, so setPicture takes effect again.
    button.setCombination(QImage(), QImage(), QImage());
    button.setPicture(solidPicture(QSize(48, 48)));
    QCOMPARE(button.picture().size(), QSize(48, 48));
}

VELMORA_GUI_TEST_MAIN(TestImageButton)
#include "tst_gui_imagebutton.moc"
