/*
 * Builds a folder of regular files, a subfolder, symlinks pointing inside and outside it, a
 * dangling link, a FIFO, a name with a byte that does not decode and a name holding backslashes.
 * The tests then check what collectPackTree gathers from it. initTestCase creates everything once
 * with POSIX calls on raw byte paths, and every test shares it. The walk test checks the entry
 * names, that each collected path opens and is not the outside file, and the lists of skipped
 * links and refused names.
 */
#include "package/PackTree.h"
#include "platform/FileNames.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses open(2) on a byte path instead of QFile so names not valid in the local encoding are
// created exactly as given. Returns false on an open failure or a short write.
bool writeBytes(const QByteArray& path, const QByteArray& content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Reads at most 4096 bytes, ample for the short contents written here. An open failure returns a
// marker string that the walk test checks for, and a read error gives an empty array.
QByteArray readBytes(const QString& path)
{
    QByteArray content(4096, '\0');
    const int fd = ::open(FileNames::toLocal(path).constData(), O_RDONLY);
    if (fd < 0)
        return "(cannot open)";
    const ssize_t n = ::read(fd, content.data(), size_t(content.size()));
    ::close(fd);
    return content.left(n < 0 ? 0 : n);
}

} // namespace

// A chosen folder full of what a hostile or careless sender might leave in it.
class TestPackTree : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_root;    // the chosen folder
    QByteArray m_outside; // a file beside it, which must never be packed

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QByteArray base = QFile::encodeName(m_dir.path());
        m_root = base + "/wybrany";
        m_outside = base + "/VELMORA.FDB";
        QVERIFY(QDir().mkpath(QFile::decodeName(m_root + "/pod")));
        QVERIFY(writeBytes(m_outside, "secret"));
        QVERIFY(writeBytes(m_root + "/a.txt", "a"));
        QVERIFY(writeBytes(m_root + "/pod/b.txt", "b"));
        QVERIFY(writeBytes(m_root + "/r\xb3z.txt", "latin-2"));
        QVERIFY(writeBytes(m_root + "/..\\..\\evil.txt", "evil"));
        // up and pod/wyzej point upward, baza points at the outside file, kopia.txt and skrot stay
        // inside, and zerwany points at nothing.
        QCOMPARE(::symlink("..", (m_root + "/up").constData()), 0);
        QCOMPARE(::symlink(m_outside.constData(), (m_root + "/baza").constData()), 0);
        QCOMPARE(::symlink("a.txt", (m_root + "/kopia.txt").constData()), 0);
        QCOMPARE(::symlink((m_root + "/pod").constData(), (m_root + "/skrot").constData()), 0);
        QCOMPARE(::symlink("..", (m_root + "/pod/wyzej").constData()), 0);
        QCOMPARE(::symlink("nie-ma", (m_root + "/zerwany").constData()), 0);
        QCOMPARE(::mkfifo((m_root + "/kolejka").constData(), 0600), 0);
    }

    void walkStaysInsideTheFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("as chosen") << QFile::decodeName(m_root);
        // The trailing slash must yield the same entry names, so relative names cannot depend on
        // how the root was spelled.
        QTest::newRow("with a trailing slash") << QFile::decodeName(m_root) + QStringLiteral("/");
    }

    void walkStaysInsideTheFolder()
    {
        QFETCH(QString, given);
        const PackTree tree = collectPackTree(given);
        QVERIFY2(tree.errorText.isEmpty(), qPrintable(tree.errorText));

        QStringList entries;
        for (const PackTree::File& file : tree.files) {
            entries << file.entryName;
            // Reading each path back proves that it opens and that no link led to the outside
            // file.
            QVERIFY2(readBytes(file.path) != "secret", qPrintable(file.entryName));
            QVERIFY2(readBytes(file.path) != "(cannot open)", qPrintable(file.entryName));
        }
        // Links inside the folder are followed (also a loop back to the folder, once), the
        // undecodable byte shows as U+FFFD, the FIFO and the dangling link are left out.
        QCOMPARE(entries,
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("kopia.txt"), QStringLiteral("pod/b.txt"),
                              QStringLiteral("r\uFFFDz.txt"), QStringLiteral("skrot/b.txt")}));
        // Index 3 is the entry with the undecodable byte. Its path must still open the real file,
        // so it has to keep the original bytes.
        const PackTree::File latin = tree.files.at(3);
        QCOMPARE(readBytes(latin.path), QByteArray("latin-2"));

        const QString root = QFile::decodeName(m_root);
        // baza and up lead out of the folder and are listed as skipped. The backslash name is
        // refused, and the refusal and skipped-link texts must name it.
        QCOMPARE(tree.skippedLinks, (QStringList{root + QStringLiteral("/baza"), root + QStringLiteral("/up")}));
        QCOMPARE(tree.refusedNames, QStringList{root + QStringLiteral("/..\\..\\evil.txt")});
        QVERIFY(backslashRefusal(tree.refusedNames).contains(QLatin1String("..\\..\\evil.txt")));
        QVERIFY(skippedLinkLine(tree.skippedLinks.first()).contains(root + QStringLiteral("/baza")));
    }

    void cleanupTestCase()
    {
        // QDir's removal decodes names and would miss this one.
        ::unlink((m_root + "/r\xb3z.txt").constData());
    }

    // A folder that does not exist gives no files and an error text that names it.
    void missingFolderIsAnError()
    {
        const PackTree tree = collectPackTree(QFile::decodeName(m_root) + QStringLiteral("/nie-ma"));
        QVERIFY(tree.files.isEmpty());
        QVERIFY(tree.errorText.contains(QLatin1String("nie-ma")));
    }
};

VELMORA_TEST_MAIN(TestPackTree)
#include "tst_packtree.moc"
