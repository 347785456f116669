/*
 * Checks ImageButtonGeometry::paintRects against a table of client, picture and caption sizes,
 * layouts, spacing and pressed state, each row giving the expected top-left corners of the picture
 * and the caption. In the rows shown, the picture, the spacing and the caption form one block
 * centred in the client area, with halves taken by integer division. In both pressed rows the two
 * corners move by (2, 2).
 */
#include "platform/ImageButtonGeometry.h"
#include "support/TestMain.h"

using Layout = ImageButtonGeometry::Layout;
// Registers the layout enum with Qt's meta-type system so it can be a column type in the data
// table and be read back with QFETCH.
Q_DECLARE_METATYPE(ImageButtonGeometry::Layout)

class TestImageButtonGeometry : public QObject
{
    Q_OBJECT

private slots:
    void paintRects_data();
    void paintRects();
};

void TestImageButtonGeometry::paintRects_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("caption");
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<QPoint>("pictureAt");
    QTest::addColumn<QPoint>("captionAt");

    // The sending page's "Wyślij": 68 × 73, a 48 × 48 picture above a caption of 30 × 15.
    QTest::newRow("picture above the caption") << QSize(68, 73) << QSize(48, 48) << QSize(30, 15) << Layout::GlyphTop
                                               << 4 << false << QPoint(10, 3) << QPoint(19, 55);
    // Pressing moves both corners by (2, 2): (10, 3) becomes (12, 5) and (19, 55) becomes (21,
    // 57).
    QTest::newRow("above, pressed") << QSize(68, 73) << QSize(48, 48) << QSize(30, 15) << Layout::GlyphTop << 4 << true
                                    << QPoint(12, 5) << QPoint(21, 57);
    // A picture alone with the default layout sits spacing / 2 left of the centre.
    QTest::newRow("picture alone, left of an empty caption")
        << QSize(26, 24) << QSize(24, 24) << QSize(0, 0) << Layout::GlyphLeft << 4 << false << QPoint(-1, 0)
        << QPoint(27, 0);
    QTest::newRow("picture alone, pressed") << QSize(26, 24) << QSize(24, 24) << QSize(0, 0) << Layout::GlyphLeft << 4
                                            << true << QPoint(1, 2) << QPoint(29, 2);
    // Beside each other the caption's top is the picture's top, not centred on its own.
    QTest::newRow("picture left of the caption") << QSize(100, 40) << QSize(24, 24) << QSize(40, 15)
                                                 << Layout::GlyphLeft << 4 << false << QPoint(16, 8) << QPoint(44, 8);
    // The width 24 + 4 + 40 = 68 leaves (100 - 68) / 2 = 16 on the left. With the picture on the
    // right, the caption starts at 16 and the picture at 16 + 40 + 4 = 60, both at y = (40 - 24) /
    // 2 = 8.
    QTest::newRow("picture right of the caption") << QSize(100, 40) << QSize(24, 24) << QSize(40, 15)
                                                  << Layout::GlyphRight << 4 << false << QPoint(60, 8) << QPoint(16, 8);
    QTest::newRow("picture below the caption") << QSize(80, 80) << QSize(48, 48) << QSize(30, 15) << Layout::GlyphBottom
                                               << 4 << false << QPoint(16, 25) << QPoint(25, 6);
    // Halves of negative sizes truncate toward zero: -11 / 2 is -5, and -21 / 2 is -10.
    QTest::newRow("wider than the button") << QSize(20, 3) << QSize(24, 24) << QSize(3, 0) << Layout::GlyphLeft << 4
                                           << false << QPoint(-5, -10) << QPoint(23, -10);
    // With zero spacing and an empty caption the block is just the picture: x = (57 - 48) / 2 = 4
    // and y = (45 - 48) / 2 = -1. The caption sits at the picture's bottom, -1 + 48 = 47, centred
    // at 57 / 2 = 28.
    QTest::newRow("no spacing, odd sizes") << QSize(57, 45) << QSize(48, 48) << QSize(0, 0) << Layout::GlyphTop << 0
                                           << false << QPoint(4, -1) << QPoint(28, 47);
}

void TestImageButtonGeometry::paintRects()
{
    QFETCH(QSize, client);
    QFETCH(QSize, picture);
    QFETCH(QSize, caption);
    QFETCH(Layout, layout);
    QFETCH(int, spacing);
    QFETCH(bool, pressed);
    QFETCH(QPoint, pictureAt);
    QFETCH(QPoint, captionAt);

    const ImageButtonGeometry::Rects rects =
        ImageButtonGeometry::paintRects(client, picture, caption, layout, spacing, pressed);
    // The expected rectangle reuses the given picture size, so paintRects must keep that size and
    // only the position is under test; the caption is checked by its corner alone.
    QCOMPARE(rects.picture, QRect(pictureAt, picture));
    QCOMPARE(rects.captionTopLeft, captionAt);
}

VELMORA_TEST_MAIN(TestImageButtonGeometry)
#include "tst_imagebuttongeometry.moc"
