/*
 * Tests two operations on images. The first lays two pictures side by side with a third centred
 * over them. The second blends one image onto another by adding their alphas. Every picture is
 * filled with one opaque colour, so boundsOf can find where each one landed in the result.
 * Placement rows give the expected size and rectangles, and the alpha rows give a pixel under, a
 * pixel over and the expected mix.
 */
#include "platform/CombinedPicture.h"
#include "support/TestMain.h"

namespace {

QImage filled(const QSize& size, QRgb pixel)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(pixel);
    return image;
}

// The smallest rectangle whose pixels are exactly `pixel`.
QRect boundsOf(const QImage& image, QRgb pixel)
{
    // A default QRect is null, and uniting a null rectangle with another yields the other, so the
    // first match starts the bounds; with no matching pixel the result stays null.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == pixel)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

const QRgb kRed = qRgba(255, 0, 0, 255);
const QRgb kGreen = qRgba(0, 255, 0, 255);
const QRgb kBlue = qRgba(0, 0, 255, 255);

} // namespace

class TestCombinedPicture : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void noFirstPictureNoCombination();
    void drawWithAlpha_data();
    void drawWithAlpha();
};

void TestCombinedPicture::placement_data()
{
    QTest::addColumn<QSize>("first");
    QTest::addColumn<QSize>("second");
    QTest::addColumn<QSize>("overlay");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("secondAt");
    QTest::addColumn<QRect>("overlayAt");

    // The overlay is centred over the combined width plus one spacing: (36 + 2 − 8) / 2 = 15.
    QTest::newRow("two of 16 with 8 over them") << QSize(16, 16) << QSize(16, 16) << QSize(8, 8) << 2 << QSize(36, 16)
                                                << QRect(20, 0, 16, 16) << QRect(15, 4, 8, 8);
    // The width is 24 + 0 + 10 = 34 and the height is the taller picture, 24; the shorter second
    // picture sits at the top, and the overlay lands at x = (34 + 0 − 6) / 2 = 14, y = (24 − 6) /
    // 2 = 9.
    QTest::newRow("a lower second picture, no spacing") << QSize(24, 24) << QSize(10, 12) << QSize(6, 6) << 0
                                                        << QSize(34, 24) << QRect(24, 0, 10, 12) << QRect(14, 9, 6, 6);
    // What does not fit is cut off.
    QTest::newRow("an overlay taller than the picture") << QSize(16, 16) << QSize(16, 16) << QSize(8, 20) << 2
                                                        << QSize(36, 16) << QRect(20, 0, 16, 16) << QRect(15, 0, 8, 16);
}

void TestCombinedPicture::placement()
{
    QFETCH(QSize, first);
    QFETCH(QSize, second);
    QFETCH(QSize, overlay);
    QFETCH(int, spacing);
    QFETCH(QSize, size);
    QFETCH(QRect, secondAt);
    QFETCH(QRect, overlayAt);

    const QImage combined =
        CombinedPicture::combine(filled(first, kRed), filled(second, kGreen), filled(overlay, kBlue), spacing);
    QCOMPARE(combined.size(), size);
    // The overlay is drawn last and opaque, so its blue rectangle is found whole.
    QCOMPARE(boundsOf(combined, kBlue), overlayAt);
    // The two pictures show where the overlay does not cover them.
    QCOMPARE(boundsOf(combined, kRed) | overlayAt.intersected(QRect(QPoint(0, 0), first)), QRect(QPoint(0, 0), first));
    QCOMPARE(boundsOf(combined, kGreen) | overlayAt.intersected(secondAt), secondAt);
    // Between the two, where the overlay is not, the picture stays transparent.
    for (int x = first.width(); x < secondAt.left(); ++x)
        for (int y = 0; y < size.height(); ++y)
            if (!overlayAt.contains(x, y))
                QCOMPARE(qAlpha(combined.pixel(x, y)), 0);
}

void TestCombinedPicture::noFirstPictureNoCombination()
{
    // A null first picture gives a null result even when a second picture is given.
    QVERIFY(CombinedPicture::combine(QImage(), filled(QSize(4, 4), kRed), QImage(), 2).isNull());
}

void TestCombinedPicture::drawWithAlpha_data()
{
    QTest::addColumn<QRgb>("under");
    QTest::addColumn<QRgb>("over");
    QTest::addColumn<QRgb>("result");

    QTest::newRow("opaque over anything") << qRgba(0, 0, 255, 40) << qRgba(255, 0, 0, 255) << qRgba(255, 0, 0, 255);
    QTest::newRow("transparent leaves the colour")
        << qRgba(0, 0, 255, 40) << qRgba(255, 0, 0, 0) << qRgba(0, 0, 255, 40);
    // The rows fit colour = under·(255 − a)/255 + over·a/255, with a the alpha of the over pixel,
    // while the two alphas add up: 255·50/255 = 50 and 100 + 50 = 150.
    QTest::newRow("alphas add up") << qRgba(0, 0, 0, 100) << qRgba(255, 255, 255, 50) << qRgba(50, 50, 50, 150);
    // Here 200 + 200 = 400 is capped at 255, while red still mixes to 255·200/255 = 200.
    QTest::newRow("alphas capped at 255") << qRgba(0, 0, 0, 200) << qRgba(255, 0, 0, 200) << qRgba(200, 0, 0, 255);
}

void TestCombinedPicture::drawWithAlpha()
{
    QFETCH(QRgb, under);
    QFETCH(QRgb, over);
    QFETCH(QRgb, result);

    QImage dest = filled(QSize(4, 4), under);
    // The 2×2 picture drawn at (1, 1) covers pixels (1, 1) to (2, 2), so the corners (0, 0) and
    // (3, 3) must keep the under colour.
    CombinedPicture::drawWithAlpha(filled(QSize(2, 2), over), dest, QPoint(1, 1));
    QCOMPARE(dest.pixel(1, 1), result);
    QCOMPARE(dest.pixel(2, 2), result);
    QCOMPARE(dest.pixel(0, 0), under); // outside the drawn rectangle
    QCOMPARE(dest.pixel(3, 3), under);
}

VELMORA_TEST_MAIN(TestCombinedPicture)
#include "tst_combinedpicture.moc"
