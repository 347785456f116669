/*
 * Checks the byte layout that the list-view stream writer and reader share. It also checks the
 * comma-text joining and splitting used for a row's sub-items, and the image-list stream that
 * stores pictures as one BMP strip. A two-row list and its exact bytes pin the field order, and
 * round trips check that reading rebuilds it. Truncated and damaged streams must make the reader
 * return false with the list emptied. The image tests paint small squares, save and reload them,
 * and patch header fields of saved streams; a hand-made run-length BMP gives a small stream that
 * claims a large strip.
 */
#include "model/FileList.h"
#include "store/CommaText.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QtEndian>

namespace {

// Two rows and the focus on the second. The first row sets every field the file list
// itself leaves at rest; the second is a folder entry with Polish letters and a blank.
FileList smallList()
{
    FileList list;
    FileListRow file =
        FileListRow::fileRow(QStringLiteral("a.txt"), QStringLiteral("Dokument"), 5, QStringLiteral("/tmp/a.txt"), 4);
    file.checked = true;
    file.stateIndex = 3;
    file.indent = 2;
    // Four distinct bytes show the byte order: the stream holds them reversed, as a little-endian
    // 32-bit number.
    file.data = 0x01020304;
    // The path holds a blank, which is why the comma text quotes it in the stream below.
    FileListRow folder = FileListRow::folderEntry(QStringLiteral("Łódź"), QStringLiteral("/d/Łódź x"));
    folder.selected = true;
    list.rows = {file, folder};
    // The focus is on the selected row, so the read with selection turned off in
    // readsTheStoredLayout drops both together.
    list.focusedIndex = 1;
    return list;
}

// smallList() as the stream holds it, field by field.
const QByteArray smallListStream =
    QByteArray::fromHex("02000000"                                   // count
                        "01000000"                                   // focused
                        "0500"                                       // caption length
                        "612e747874"                                 // "a.txt"
                        "15000000"                                   // comma text length 21
                        "446f6b756d656e742c352c2f746d702f612e747874" // Dokument,5,/tmp/a.txt
                        "01"                                         // checked
                        "0400"                                       // image index
                        "0300"                                       // state index
                        "ffff"                                       // overlay index
                        "0200"                                       // indent
                        "04030201"                                   // data
                        "00"                                         // selected
                        "0400"                                       // caption length
                        "a3f3649f"                                   // "Łódź"
                        "1c000000"                                   // comma text length 28
                        "22466f6c64657220706c696bf377222c2c"         // "Folder plików",,
                        "222f642fa3f3649f207822"                     // "/d/Łódź x"
                        "00"                                         // checked
                        "0000"                                       // image index
                        "ffff"                                       // state index
                        "ffff"                                       // overlay index
                        "0000"                                       // indent
                        "00000000"                                   // data
                        "01");                                       // selected

// Paints a 16×16 ARGB picture: a transparent two-pixel border, a coloured 12×12 square and a white
// 4×4 centre. Without whiteCorner the bottom-left pixel (0, 15) is black. Otherwise that pixel
// stays transparent, and once saved in the 24-bit strip it reads back white, as the background
// does.
QImage square(QColor colour, bool whiteCorner)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(2, 2, 12, 12, colour);
    painter.fillRect(6, 6, 4, 4, Qt::white); // white inside the icon
    if (!whiteCorner)
        painter.fillRect(0, 15, 1, 1, Qt::black);
    return image;
}

// Reads a little-endian 32-bit integer at a byte offset, the form the image-list header uses for
// width, height, count and bitmap length.
qint32 int32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

} // namespace

class TestListViewStream : public QObject
{
    Q_OBJECT

private slots:
    // The bytes are compared as hex so that a failure shows where they part. An empty list is
    // written as its zero count alone, with no focus field after it.
    void writesTheStoredLayout()
    {
        QCOMPARE(LVSaveToStream(smallList()).toHex(), smallListStream.toHex());
        QCOMPARE(LVSaveToStream(FileList()), QByteArray::fromHex("00000000"));
    }

    // The same bytes are read twice into one list, and the second read replaces the first. With
    // the last argument false, the stored focus and selection are ignored: focus becomes -1 and no
    // row is selected, while captions still load.
    void readsTheStoredLayout()
    {
        FileList list;
        QVERIFY(LVLoadFromStream(list, smallListStream, true));
        QCOMPARE(list.rows, smallList().rows);
        QCOMPARE(list.focusedIndex, 1);
        // The comma text splits back into three sub-items, and the empty middle one is kept.
        QCOMPARE(list.rows.at(1).subItems,
                 (QStringList{QStringLiteral("Folder plików"), QString(), QStringLiteral("/d/Łódź x")}));

        QVERIFY(LVLoadFromStream(list, smallListStream, false));
        QCOMPARE(list.focusedIndex, -1);
        QVERIFY(!list.rows.at(0).selected && !list.rows.at(1).selected);
        QCOMPARE(list.rows.at(1).caption, QStringLiteral("Łódź"));
    }

    // Each row pairs a stored focus and selection with what the reader yields when told to keep
    // them. A focused row in a list with nothing selected comes back selected. A focus of 3 in a
    // three-row list is out of range and reads as -1, while the stored selection stays as it was.
    void focusAndSelection_data()
    {
        QTest::addColumn<int>("focused");
        QTest::addColumn<QList<bool>>("storedSelection");
        QTest::addColumn<int>("expectedFocus");
        QTest::addColumn<QList<bool>>("expectedSelection");
        QTest::newRow("focused, none selected")
            << 2 << QList<bool>{false, false, false} << 2 << QList<bool>{false, false, true};
        QTest::newRow("no focus") << -1 << QList<bool>{false, true, false} << -1 << QList<bool>{false, true, false};
        QTest::newRow("two selected") << 0 << QList<bool>{true, false, true} << 0 << QList<bool>{true, false, true};
        QTest::newRow("focus past the end")
            << 3 << QList<bool>{false, false, false} << -1 << QList<bool>{false, false, false};
    }

    void focusAndSelection()
    {
        QFETCH(int, focused);
        QFETCH(QList<bool>, storedSelection);
        QFETCH(int, expectedFocus);
        QFETCH(QList<bool>, expectedSelection);

        FileList stored;
        // Each row is a folder entry named by its index, so the rows differ only in name and
        // selection.
        for (int i = 0; i < storedSelection.size(); ++i) {
            FileListRow row = FileListRow::folderEntry(QString::number(i), QStringLiteral("/f"));
            row.selected = storedSelection.at(i);
            stored.rows.append(row);
        }
        QByteArray stream = LVSaveToStream(stored);
        // Bytes 4 to 7 hold the focused index, right after the row count. Overwriting them sets
        // any focus, including -1 or one past the last row.
        qToLittleEndian<qint32>(focused, stream.data() + 4); // also a focus the writer would not store

        FileList read;
        QVERIFY(LVLoadFromStream(read, stream, true));
        QCOMPARE(read.focusedIndex, expectedFocus);
        QList<bool> selection;
        for (const FileListRow& row : read.rows)
            selection.append(row.selected);
        QCOMPARE(selection, expectedSelection);
    }

    // Each pair must hold both ways: join gives the text and split gives the items back. In these
    // rows an item is quoted when it holds a comma, a tab, a quote (doubled inside) or a leading
    // blank, or when it is the only item and empty. An empty item beside others is just nothing
    // between commas. "Folder plików" is quoted for its inner blank, while Polish letters alone
    // leave an item bare.
    void commaText_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("plain") << QStringList{"a", "b"} << "a,b";
        QTest::newRow("one empty item") << QStringList{""} << "\"\"";
        QTest::newRow("empty middle") << QStringList{"Folder plików", "", "/x"} << "\"Folder plików\",,/x";
        QTest::newRow("empty last") << QStringList{"a", ""} << "a,";
        QTest::newRow("empty first") << QStringList{"", "a"} << ",a";
        QTest::newRow("quotes doubled") << QStringList{"say \"hi\"", "x"} << "\"say \"\"hi\"\"\",x";
        QTest::newRow("comma") << QStringList{"a,b"} << "\"a,b\"";
        QTest::newRow("tab") << QStringList{"a\tb"} << "\"a\tb\"";
        QTest::newRow("leading blank") << QStringList{" a"} << "\" a\"";
        QTest::newRow("polish letters unquoted") << QStringList{"/dom/żółw.txt"} << "/dom/żółw.txt";
    }

    void commaText()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(CommaText::join(items), text);
        QCOMPARE(CommaText::split(text), items);
    }

    // Covers text the writer never produces, which split reads leniently. An unquoted blank ends
    // an item just as a comma does. Blanks around commas and after the last comma are dropped.
    // Text right after a closing quote starts a new item, and a quote left open runs to the end of
    // the text.
    void commaTextReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("unquoted blank splits") << "a b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks around commas") << "  a , b  " << QStringList{"a", "b"};
        QTest::newRow("blank after last comma") << "a, " << QStringList{"a"};
        QTest::newRow("text after closing quote") << "\"a\"b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("unterminated quote") << "x,\"a b" << QStringList{"x", "a b"};
    }

    void commaTextReading()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(CommaText::split(text), items);
    }

    // The 12-digit size is above 2^32, so the test checks that large sizes survive the comma text.
    // The path with a quote and a comma checks quoting inside a file row, and the folder entry
    // checks an empty caption.
    void roundTripOfAFileList()
    {
        FileList list;
        list.rows.append(FileListRow::fileRow(QStringLiteral("Zażółć gęślą jaźń.pdf"), QStringLiteral("Dokument PDF"),
                                              123456789012, QStringLiteral("/home/ja/\"Cytat\", żółw.pdf"), 7));
        list.rows.append(FileListRow::folderEntry(QString(), QStringLiteral("/")));
        list.rows.append(FileListRow::fileRow(QStringLiteral("日本.txt"), QStringLiteral("Tekst"), 0,
                                              QStringLiteral("/tmp/日本.txt"), 8));
        FileList read;
        QVERIFY(LVLoadFromStream(read, LVSaveToStream(list), true));
        QCOMPARE(read.rows.size(), 3);
        QCOMPARE(read.rows.at(0), list.rows.at(0));
        QCOMPARE(read.rows.at(1), list.rows.at(1));
        // Characters windows-1250 lacks do not survive.
        QCOMPARE(read.rows.at(2).caption, QStringLiteral("??.txt"));
        // The path travels in the comma text, so the lost characters affect the sub-items as well
        // as the caption.
        QCOMPARE(read.rows.at(2).sourcePath(), QStringLiteral("/tmp/??.txt"));
    }

    // Every prefix shorter than the whole stream, from zero bytes up, must fail. The list starts
    // full, so the checks show that the reader clears it and resets focus to -1 instead of leaving
    // old or partial rows.
    void truncatedStreamReadsAsEmpty()
    {
        for (int length = 0; length < smallListStream.size(); ++length) {
            FileList list = smallList();
            QVERIFY2(!LVLoadFromStream(list, smallListStream.left(length), true), qPrintable(QString::number(length)));
            QVERIFY(list.rows.isEmpty());
            QCOMPARE(list.focusedIndex, -1);
        }
    }

    // The offsets follow the layout. Offset 0 is the row count, and 8 is the first caption length,
    // after the 4-byte count and the 4-byte focus. Offset 15 is the first comma-text length, after
    // that 2-byte length and the 5-byte caption "a.txt". Each patch claims a count or length far
    // beyond the bytes that remain.
    void damagedStreamReadsAsEmpty_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("count too large") << 0 << QByteArray::fromHex("ffffff7f");
        QTest::newRow("caption longer than the stream") << 8 << QByteArray::fromHex("ff7f");
        QTest::newRow("comma text longer than the stream") << 15 << QByteArray::fromHex("ffffff7f");
    }

    void damagedStreamReadsAsEmpty()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QByteArray stream = smallListStream;
        // Replacing with equal lengths overwrites in place and keeps the stream's size.
        stream.replace(offset, bytes.size(), bytes);
        FileList list = smallList();
        QVERIFY(!LVLoadFromStream(list, stream, true));
        QVERIFY(list.rows.isEmpty());
    }

    // The expected sizes follow one rule. Pictures per row is the screen width divided by the
    // picture width, but at least one. When the count fits, there is a single row as wide as the
    // pictures. Otherwise there are count / perRow + 1 rows, so 240 at 1920 gives 240 / 120 + 1 =
    // 3 rows, 48 pixels high, and 5 at 40 gives 5 / 2 + 1 = 3.
    void stripSize_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("one") << 1 << 1920 << QSize(16, 16);
        QTest::newRow("one full row") << 120 << 1920 << QSize(1920, 16);
        QTest::newRow("one more") << 121 << 1920 << QSize(1920, 32);
        QTest::newRow("two full rows and an empty one") << 240 << 1920 << QSize(1920, 48);
        QTest::newRow("screen not a multiple") << 5 << 40 << QSize(32, 48);
        QTest::newRow("screen narrower than a picture") << 2 << 10 << QSize(16, 48);
    }

    void stripSize()
    {
        QFETCH(int, count);
        QFETCH(int, screenWidth);
        QFETCH(QSize, expected);
        // Every row uses 16 by 16 pictures.
        QCOMPARE(imageStripSize(16, 16, count, screenWidth), expected);
    }

    // Three pictures are saved at a 40-pixel screen width. The stream starts with four
    // little-endian 32-bit values: picture width, height, count, and the length of the BMP that
    // fills the rest.
    void imageStripRoundTrip()
    {
        ImageList images;
        images.add(square(Qt::red, true));
        images.add(square(Qt::green, false));
        images.add(square(Qt::blue, true));
        const QByteArray stream = ImagelistSaveImages(images, 40);

        QCOMPARE(int32At(stream, 0), 16);
        QCOMPARE(int32At(stream, 4), 16);
        QCOMPARE(int32At(stream, 8), 3);
        QCOMPARE(int32At(stream, 12), stream.size() - 16);
        // A plain uncompressed bitmap, which any BMP reader takes.
        QVERIFY(stream.mid(16, 2) == "BM");
        // In a BMP file, offset 28 holds bits per pixel and offset 30 the compression, where 0
        // means none.
        QCOMPARE(qFromLittleEndian<quint16>(stream.constData() + 16 + 28), quint16(24));
        QCOMPARE(int32At(stream, 16 + 30), 0);
        QImage strip;
        QVERIFY(strip.loadFromData(stream.mid(16), "BMP"));
        // Two pictures fit the 40-pixel screen side by side; the third starts a second row.
        QCOMPARE(strip.size(), QSize(32, 32));
        // Sampling (3, 3) inside each 16-pixel cell lands in the coloured square, away from the
        // white centre. Cell (16, 0) holds the second picture and cell (0, 16) the third.
        QCOMPARE(strip.pixel(3, 3), qRgb(0xFF, 0, 0));
        QCOMPARE(strip.pixel(19, 3), qRgb(0, 0xFF, 0));
        QCOMPARE(strip.pixel(3, 19), qRgb(0, 0, 0xFF));
        QCOMPARE(strip.pixel(19, 19), qRgb(0xFF, 0xFF, 0xFF)); // past the last picture

        // The target starts at 24 by 24 with one blank picture; loading replaces both the size and
        // the contents.
        ImageList read(24, 24);
        read.add(QImage());
        QVERIFY(ImagelistLoadImages(stream, read));
        QCOMPARE(read.count(), 3);
        QCOMPARE(read.width(), 16);
        const QList<QRgb> colours{qRgb(0xFF, 0, 0), qRgb(0, 0xFF, 0), qRgb(0, 0, 0xFF)};
        for (int i = 0; i < 3; ++i) {
            const QImage image = read.image(i);
            QCOMPARE(image.size(), QSize(16, 16));
            QCOMPARE(image.pixel(3, 3), colours.at(i));
            // The coloured pixels stay opaque after loading, since only the corner's colour is
            // made transparent.
            QCOMPARE(qAlpha(image.pixel(3, 3)), 255);
        }
        // White at the bottom-left corner makes all white transparent, the icon's own too.
        QCOMPARE(qAlpha(read.image(0).pixel(0, 0)), 0);
        QCOMPARE(qAlpha(read.image(0).pixel(7, 7)), 0);
        // A black corner keeps the white background opaque.
        QCOMPARE(read.image(1).pixel(0, 0), qRgb(0xFF, 0xFF, 0xFF));
        QCOMPARE(read.image(1).pixel(7, 7), qRgb(0xFF, 0xFF, 0xFF));
        // The corner's colour is the one made transparent: here it is black, so the corner pixel
        // itself turns transparent.
        QCOMPARE(qAlpha(read.image(1).pixel(0, 15)), 0);
    }

    // With no pictures, the stream is only the three header values 24, 20 and 0, with no length
    // field or bitmap. Loading it still sets the list's size and drops the blank picture added
    // first.
    void emptyImageList()
    {
        const QByteArray stream = ImagelistSaveImages(ImageList(24, 20), 1920);
        QCOMPARE(stream, QByteArray::fromHex("180000001400000000000000"));
        ImageList read;
        read.add(QImage());
        QVERIFY(ImagelistLoadImages(stream, read));
        QCOMPARE(read.count(), 0);
        QCOMPARE(read.width(), 24);
        QCOMPARE(read.height(), 20);
    }

    // Two pictures at 1920 make one 32×16 strip. Each case must fail and leave the list empty:
    // every shorter prefix, a count of 3 that the strip cannot hold, a bitmap whose "BM" signature
    // is overwritten, and a picture width of 0.
    void damagedImageStreamReadsAsEmpty()
    {
        ImageList images;
        images.add(square(Qt::red, true));
        images.add(square(Qt::blue, false));
        const QByteArray stream = ImagelistSaveImages(images, 1920);

        QList<QByteArray> damaged;
        for (int length = 0; length < stream.size(); ++length)
            damaged.append(stream.left(length));
        QByteArray moreImages = stream;
        qToLittleEndian<qint32>(3, moreImages.data() + 8);
        damaged.append(moreImages);
        QByteArray noBitmap = stream;
        noBitmap.replace(16, 2, "XX");
        damaged.append(noBitmap);
        QByteArray zeroWidth = stream;
        qToLittleEndian<qint32>(0, zeroWidth.data());
        damaged.append(zeroWidth);

        for (const QByteArray& bytes : damaged) {
            ImageList read;
            read.add(QImage());
            QVERIFY2(!ImagelistLoadImages(bytes, read), qPrintable(bytes.left(20).toHex()));
            QCOMPARE(read.count(), 0);
        }
    }

    // A header that promises more work than the strip can hold is refused before the
    // strip is decoded or cut into pictures.
    void hostileImageStreamIsRefused_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // Builds a stream of square pictures: side, side and count, then the BMP length and the
        // run-length strip itself.
        const auto stream = [](qint32 side, qint32 count, qint32 stripWidth, qint32 stripHeight) {
            QByteArray out = le(side) + le(side) + le(count);
            const QByteArray bitmap = rleStrip(stripWidth, stripHeight);
            return out + le(qint32(bitmap.size())) + bitmap;
        };
        // The strip claims 4096 by 4096, yet the stream is 16 header bytes plus a 66-byte BMP: a
        // 14-byte file header, a 40-byte info header, a 4-byte palette and 8 pixel bytes.
        QTest::newRow("82 bytes: count 2^31-1 on a large strip") << stream(1, 2147483647, 4096, 4096);
        QTest::newRow("more pictures than a file list holds") << stream(1, 4096 * 4096, 4096, 4096);
        QTest::newRow("strip wider than any screen") << stream(1, 20000, 20000, 1);
        // One row of ten 1-pixel pictures needs a strip only one pixel high, not 4000.
        QTest::newRow("strip taller than its pictures need") << stream(1, 10, 10, 4000);
        // A 160 by 16 strip of 16-pixel pictures holds ten, one fewer than the count.
        QTest::newRow("count beyond the strip") << stream(16, 11, 160, 16);
    }

    void hostileImageStreamIsRefused()
    {
        QFETCH(QByteArray, stream);
        // The size is checked only for the row whose name promises 82 bytes, matched by the tag's
        // prefix.
        if (QByteArray(QTest::currentDataTag()).startsWith("82"))
            QCOMPARE(stream.size(), 82);
        ImageList read;
        QVERIFY(!ImagelistLoadImages(stream, read));
        QCOMPARE(read.count(), 0);
    }

private:
    // Gives the four bytes of a 32-bit value in little-endian order, the order used by both the
    // image-list header and the BMP fields.
    static QByteArray le(qint32 value)
    {
        QByteArray bytes(4, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }

    // A run-length coded 8-bit BMP of the given size with one palette colour: a few bytes
    // that decode to a strip of any size.
    static QByteArray rleStrip(qint32 width, qint32 height)
    {
        const QByteArray pixels = QByteArray::fromHex("0000000000000001"); // line ends, then the end
        QByteArray info = le(40) + le(width) + le(height);
        info += QByteArray::fromHex("0100") + QByteArray::fromHex("0800"); // planes, bits per pixel
        // Compression 1 is run-length coding of 8-bit pixels. The image size field is the length
        // of the pixel bytes, and the palette uses one colour.
        info += le(1) + le(qint32(pixels.size())) + le(2835) + le(2835) + le(1) + le(0);
        const QByteArray palette = QByteArray::fromHex("ffffff00");
        // Pixel data starts after the 14-byte file header, the 40-byte info header and the 4-byte
        // palette, at offset 58.
        const qint32 offset = 14 + qint32(info.size() + palette.size());
        // The file size field is that offset plus the 8 pixel bytes, 66.
        const QByteArray header = "BM" + le(offset + qint32(pixels.size())) + le(0) + le(offset);
        return header + info + palette + pixels;
    }
};

VELMORA_TEST_MAIN(TestListViewStream)
#include "tst_listviewstream.moc"
