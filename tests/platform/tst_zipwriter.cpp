#include "platform/ByteSink.h"
#include "platform/ErrorCauses.h"
#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "support/Bsdtar.h"
#include "support/ExternalTool.h"
#include "support/Files.h"
#include "support/SevenZip.h"
#include "support/TestMain.h"
#include "support/ZipRecords.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <cstring>
#include <set>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const QString password = QStringLiteral("Xq7#kLm9$Pz2!wR");
// The size of the pieces the writer reads and deflates apart.
constexpr qsizetype pieceBytes = 512 * 1024;

SevenZip run7z(const QStringList& args)
{
    return SevenZip::run(args);
}

// 7z's test and its extraction into folder, with the password the archives are written with.
SevenZip testArchive(const QString& archive)
{
    return run7z({QStringLiteral("t"), QStringLiteral("-p") + password, archive});
}

SevenZip extractArchive(const QString& archive, const QString& folder)
{
    return run7z({QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + folder, archive});
}

QMap<QString, QMap<QString, QString>> listEntries(const QString& archive)
{
    return SevenZip::entries(archive, password);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The package's encryption, under the tests' password.
void encrypt(ZipWriter& zip)
{
    zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
    zip.setEncryptPassword(password);
}

// Writes the archive as the program does: a task polled on the window thread.
TaskPolling::Outcome writeArchive(ZipWriter& zip, QList<int>* percents = nullptr)
{
    std::unique_ptr<KitTask> task = zip.writeZipAndCloseAsync();
    if (!task)
        return TaskPolling::Outcome{false, false, QStringLiteral("no task: ") + zip.lastErrorText()};
    if (!task->Run())
        return TaskPolling::Outcome{false, false, QStringLiteral("not run: ") + task->lastErrorText()};
    return TaskPolling::wait(*task, [percents](int percent) {
        if (percents)
            percents->append(percent);
    });
}

// Lines of varied words, as documents hold them: deflate finds matches across the 512 KiB
// pieces the writer cuts, which a stream joined wrongly would lose.
QByteArray textBytes(qsizetype size, quint32 seed)
{
    static const char* const words[] = {"zażółć", "gęślą",  "jaźń",    "raport", "kwartalny", "pozycja",  "faktura",
                                        "umowa",  "klient", "magazyn", "stan",   "wartość",   "płatność", "termin"};
    QRandomGenerator random(seed);
    QByteArray text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += words[random.bounded(int(std::size(words)))];
        text += random.bounded(9) == 0 ? QByteArray::number(random.bounded(100000)) + ".\n" : QByteArray(" ");
    }
    text.truncate(size);
    return text;
}

// Text and random blocks in turn: pieces that deflate well and pieces deflate cannot shrink.
QByteArray mixedBytes(qsizetype size)
{
    QByteArray bytes;
    for (quint32 block = 0; bytes.size() < size; ++block)
        bytes += block % 2 ? randomBytes(700 * 1024) : textBytes(900 * 1024, block);
    bytes.truncate(size);
    return bytes;
}

QString sha1Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

// A file of zeros that takes no disk, ending in a few bytes of text: its entry is as large
// as the size says while the archive stays small. False when the file system keeps no holes.
bool writeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size) || !file.seek(size - 6) || file.write("koniec") != 6)
        return false;
    file.close();
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_blocks * 512 < (qint64(64) << 20);
}

QByteArray fileSha1(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

qint64 freeBytes(const QString& folder)
{
    struct statvfs fs;
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return 0;
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

// Entries this large are checked by the readers' own CRC instead of a digest of ours: hashing
// GiBs of zeros three times over would take a minute.
constexpr qint64 hashedSizeLimit = qint64(256) << 20;

// Python's zipfile, a third reader apart from 7z and libarchive: each entry's SHA-1 as it
// unpacks it (checking its CRC), by name, empty for an entry of hashedSizeLimit or more;
// nothing, with the reason in error, when it fails.
QMap<QString, QByteArray> pythonEntrySha1s(const QString& archive, QString& error)
{
    static const char script[] = R"py(
import hashlib, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        digest = hashlib.sha1()
        hashed = info.file_size < int(sys.argv[2])
        with archive.open(info) as entry:
            for block in iter(lambda: entry.read(1 << 20), b""):
                if hashed:
                    digest.update(block)
        sha1 = digest.hexdigest() if hashed else "-" * 40
        sys.stdout.buffer.write(sha1.encode() + b" " + info.filename.encode() + b"\n")
)py";
    QProcess python;
    python.start(QStringLiteral(VELMORA_SYSTEM_PYTHON),
                 {QStringLiteral("-c"), QString::fromLatin1(script), archive, QString::number(hashedSizeLimit)});
    QMap<QString, QByteArray> sha1s;
    if (!python.waitForFinished(10 * 60 * 1000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        return sha1s;
    }
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            sha1s.insert(QString::fromUtf8(line.mid(41)), QByteArray::fromHex(line.left(40).replace('-', "")));
    }
    return sha1s;
}

// Runs an unpacker that writes an entry to its standard output, which goes nowhere: the
// exit code, -1 when it did not start or end; its standard error goes to errors.
int unpackToNowhere(const QString& program, const QStringList& arguments, QString& errors)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    const bool ended = process.waitForFinished(10 * 60 * 1000);
    errors = QString::fromUtf8(process.readAllStandardError()) + (ended ? QString() : process.errorString());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// An entry of an archive written without encryption, its deflate stream inflated by zlib.
struct InflatedEntry
{
    QByteArray bytes;
    QString error; // empty when the stream and the data descriptor after it are sound
    // Where two pieces' streams meet, for each multiple of the piece size inside the entry:
    // the bit within its last byte at which the earlier piece's last block ended (0: on a byte).
    QList<int> pieceEnds;
};

InflatedEntry inflateEntry(const QByteArray& archive, const QString& name, qsizetype size)
{
    InflatedEntry result;
    const QByteArray utf8 = name.toUtf8();
    const qsizetype at = archive.indexOf(utf8);
    const auto u16 = [&archive](qsizetype offset) { return qFromLittleEndian<quint16>(archive.constData() + offset); };
    const auto u32 = [&archive](qsizetype offset) { return qFromLittleEndian<quint32>(archive.constData() + offset); };
    if (at < 30 || u32(at - 30) != 0x04034b50 || u16(at - 4) != utf8.size()) {
        result.error = QStringLiteral("no local header");
        return result;
    }
    if (u16(at - 22) != 8) {
        result.error = QStringLiteral("method %1, not deflate").arg(u16(at - 22));
        return result;
    }
    const qsizetype data = at + utf8.size() + u16(at - 2);

    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        result.error = QStringLiteral("no inflate");
        return result;
    }
    result.bytes.resize(size + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.constData() + data));
    stream.avail_in = static_cast<uInt>(archive.size() - data);
    stream.next_out = reinterpret_cast<Bytef*>(result.bytes.data());
    stream.avail_out = static_cast<uInt>(result.bytes.size());
    qsizetype joined = 0; // the last piece boundary seen
    int status = Z_OK;
    while (status == Z_OK) {
        status = inflate(&stream, Z_BLOCK);
        // Between two blocks, not after the last: the first boundary at a piece's end is where
        // its own last block ended; the empty stored block that joins it to the next follows.
        const qsizetype out = qsizetype(stream.total_out);
        if (status == Z_OK && (stream.data_type & 128) && !(stream.data_type & 64) && out > joined &&
            out % pieceBytes == 0) {
            joined = out;
            result.pieceEnds.append(int(stream.total_in * 8 - (stream.data_type & 7)) % 8);
        }
    }
    const qsizetype consumed = qsizetype(stream.total_in);
    result.bytes.resize(qsizetype(stream.total_out));
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        result.error = QStringLiteral("inflate: %1").arg(status);
        return result;
    }
    // The data descriptor follows the stream at once, with its size and CRC.
    const qsizetype descriptor = data + consumed;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(result.bytes.constData()), uInt(result.bytes.size())));
    if (u32(descriptor) != 0x08074b50 || u32(descriptor + 4) != crc || u32(descriptor + 8) != quint32(consumed))
        result.error = QStringLiteral("the data descriptor does not match the stream");
    return result;
}

} // namespace

class TestZipWriter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& relative) const { return m_dir->filePath(relative); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // Give back the permissions the failure cases took away, so the folder can go.
        for (const QString& locked : {path(QStringLiteral("locked")), path(QStringLiteral("secret.txt"))})
            ::chmod(QFile::encodeName(locked).constData(), 0755);
        m_dir.reset();
    }

    // A folder tree and single files, with Polish names and hidden files, as the package build adds them.
    void writesFolderTreeAndFiles_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("WinZip AES-256") << true;
        QTest::newRow("plain (the inner archive)") << false;
    }

    void writesFolderTreeAndFiles()
    {
        QFETCH(bool, encrypted);
        const QByteArray large = randomBytes(3 * 1024 * 1024 + 5);
        const QMap<QString, QByteArray> tree{
            {QStringLiteral("a.txt"), "pierwszy"},         {QStringLiteral(".ukryty"), "hidden"},
            {QStringLiteral("zał/b.pdf"), large},          {QStringLiteral("zał/głęboko/Źdźbło żółwia.txt"), "żółw"},
            {QStringLiteral("zał/.git/config"), "[core]"},
        };
        for (auto it = tree.begin(); it != tree.end(); ++it)
            writeFile(path(QStringLiteral("src/Raport Q1/") + it.key()), it.value());
        writeFile(path(QStringLiteral("src/Zażółć gęślą jaźń.txt")), "ZAŻÓŁĆ");
        writeFile(path(QStringLiteral("other/notatka.md")), "# notatka");

        ZipWriter zip;
        const QString archive = path(QStringLiteral("out/paczka.zip"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
        QVERIFY2(zip.newZip(archive), qPrintable(zip.lastErrorText()));
        if (encrypted)
            encrypt(zip);
        // A folder row's files go under the folder's name, each by its name below the folder.
        zip.setPathPrefix(QStringLiteral("Raport Q1"));
        for (auto it = tree.begin(); it != tree.end(); ++it)
            QVERIFY2(zip.appendOneFile(path(QStringLiteral("src/Raport Q1/") + it.key()), it.key()),
                     qPrintable(zip.lastErrorText()));
        zip.setPathPrefix(QString());
        QVERIFY2(zip.appendOneFile(path(QStringLiteral("src/Zażółć gęślą jaźń.txt"))), qPrintable(zip.lastErrorText()));
        QVERIFY2(zip.appendOneFile(path(QStringLiteral("other/notatka.md")), QStringLiteral("docs/README.md")),
                 qPrintable(zip.lastErrorText()));
        QCOMPARE(zip.entryCount(), tree.size() + 2);

        QList<int> percents;
        const TaskPolling::Outcome outcome = writeArchive(zip, &percents);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        QVERIFY(std::adjacent_find(percents.begin(), percents.end()) == percents.end()); // only changes reported

        QStringList expected{QStringLiteral("Zażółć gęślą jaźń.txt"), QStringLiteral("docs/README.md")};
        for (auto it = tree.begin(); it != tree.end(); ++it)
            expected << QStringLiteral("Raport Q1/") + it.key();
        expected.sort();
        const auto entries = listEntries(archive);
        QCOMPARE(entries.keys(), expected); // files only: no entry for a folder
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            const auto& properties = it.value();
            QCOMPARE(properties.value(QStringLiteral("Encrypted")),
                     encrypted ? QStringLiteral("+") : QStringLiteral("-"));
            QCOMPARE(properties.value(QStringLiteral("Method")).contains(QStringLiteral("AES-256")), encrypted);
            // Names must reach other systems' unpackers as they stand, which takes the UTF-8 flag.
            if (it.key() != it.key().toLatin1())
                QVERIFY2(properties.value(QStringLiteral("Characteristics")).contains(QStringLiteral("UTF8")),
                         qPrintable(it.key()));
        }

        const SevenZip test = testArchive(archive);
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        if (encrypted) {
            const SevenZip wrong = run7z({QStringLiteral("t"), QStringLiteral("-pNotThePassword"), archive});
            QVERIFY2(wrong.exitCode != 0, qPrintable(wrong.output));
        }

        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = extractArchive(archive, unpacked);
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        for (auto it = tree.begin(); it != tree.end(); ++it)
            QVERIFY2(readFile(unpacked + QStringLiteral("/Raport Q1/") + it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(unpacked + QStringLiteral("/docs/README.md")), QByteArray("# notatka"));
        QCOMPARE(readFile(unpacked + QStringLiteral("/Zażółć gęślą jaźń.txt")), QByteArray("ZAŻÓŁĆ"));
    }

    // Every add that cannot succeed says so at once and leaves the archive as it was.
    void refusedAdds_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("needsNonRoot");
        QTest::newRow("missing file") << "nie ma.txt" << false;
        QTest::newRow("folder added as a file") << "tree" << false;
        QTest::newRow("FIFO added as a file") << "fifo" << false;
        QTest::newRow("unreadable file") << "secret.txt" << true;
    }

    void refusedAdds()
    {
        QFETCH(QString, target);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && runningAsRoot())
            QSKIP("permissions do not stop root from reading");

        writeFile(path(QStringLiteral("plain.txt")), "plain");
        writeFile(path(QStringLiteral("secret.txt")), "secret");
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("secret.txt"))).constData(), 0), 0);
        writeFile(path(QStringLiteral("tree/a.txt")), "a");
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0644), 0);

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("plain.txt"))));
        QVERIFY(!zip.appendOneFile(path(target)));
        QVERIFY2(zip.lastErrorText().contains(m_dir->path()), qPrintable(zip.lastErrorText())); // says which
        QCOMPARE(zip.entryCount(), 1);

        // What was added before still makes a whole archive.
        encrypt(zip);
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QCOMPARE(listEntries(path(QStringLiteral("out.zip"))).keys(), QStringList{QStringLiteral("plain.txt")});
    }

    // Two entries of one name would leave the unpacker to pick one file and lose the other.
    void duplicateNamesAreRefused_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("entryName");
        QTest::newRow("same file name from another folder") << ""
                                                            << "b/x.txt"
                                                            << "";
        QTest::newRow("file named like an entry of a folder") << ""
                                                              << "b/x.txt"
                                                              << "dir/x.txt";
        QTest::newRow("file under a prefix clashing with a folder") << "dir"
                                                                    << "b/x.txt"
                                                                    << "";
    }

    void duplicateNamesAreRefused()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, target);
        QFETCH(QString, entryName);
        writeFile(path(QStringLiteral("a/x.txt")), "first");
        writeFile(path(QStringLiteral("b/x.txt")), "second");
        writeFile(path(QStringLiteral("dir/x.txt")), "folder's");
        writeFile(path(QStringLiteral("dir/y.txt")), "folder's y");

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("a/x.txt"))));
        zip.setPathPrefix(QStringLiteral("dir"));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("dir/x.txt")), QStringLiteral("x.txt")));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("dir/y.txt")), QStringLiteral("y.txt")));
        QCOMPARE(zip.entryCount(), 3);

        zip.setPathPrefix(prefix);
        QVERIFY(!zip.appendOneFile(path(target), entryName));
        QVERIFY2(zip.lastErrorText().contains(QStringLiteral("jest już w archiwum")), qPrintable(zip.lastErrorText()));
        QCOMPARE(zip.entryCount(), 3);

        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        const QString unpacked = path(QStringLiteral("unpacked"));
        QCOMPARE(
            run7z({QStringLiteral("x"), QStringLiteral("-o") + unpacked, path(QStringLiteral("out.zip"))}).exitCode, 0);
        QCOMPARE(readFile(unpacked + QStringLiteral("/x.txt")), QByteArray("first"));
        QCOMPARE(readFile(unpacked + QStringLiteral("/dir/x.txt")), QByteArray("folder's"));
        QCOMPARE(readFile(unpacked + QStringLiteral("/dir/y.txt")), QByteArray("folder's y"));
    }

    void entryNamesThatWouldEscapeAreRefused_data()
    {
        QTest::addColumn<QString>("entryName");
        QTest::newRow("parent") << "../x.txt";
        QTest::newRow("parent inside") << "a/../../x.txt";
        QTest::newRow("absolute") << "/etc/x.txt";
        QTest::newRow("empty part") << "a//x.txt";
    }

    void entryNamesThatWouldEscapeAreRefused()
    {
        QFETCH(QString, entryName);
        writeFile(path(QStringLiteral("x.txt")), "x");
        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        QVERIFY(!zip.appendOneFile(path(QStringLiteral("x.txt")), entryName));
        QVERIFY(!zip.lastErrorText().isEmpty());
        QCOMPARE(zip.entryCount(), 0);
    }

    // Nothing to pack is an error, not a silent success without a file; a file already
    // at the path stays as it was.
    void emptyArchiveIsRefused()
    {
        const QString archive = path(QStringLiteral("out.zip"));
        writeFile(archive, "earlier archive");

        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        zip.setPathPrefix(QStringLiteral("empty"));
        QVERIFY(!zip.writeZipAndCloseAsync());
        QVERIFY(!zip.lastErrorText().isEmpty());
        QCOMPARE(readFile(archive), QByteArray("earlier archive"));
    }

    void newZipFailsEarly_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("needsNonRoot");
        QTest::newRow("missing folder") << "brak/out.zip" << false;
        QTest::newRow("path of a folder") << "tree" << false;
        QTest::newRow("no file name") << "tree/" << false;
        QTest::newRow("no path") << "" << false;
        QTest::newRow("folder not writable") << "locked/out.zip" << true;
    }

    void newZipFailsEarly()
    {
        QFETCH(QString, archive);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && runningAsRoot())
            QSKIP("permissions do not stop root from writing");
        QVERIFY(QDir().mkpath(path(QStringLiteral("tree"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("locked"))));
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("locked"))).constData(), 0555), 0);
        writeFile(path(QStringLiteral("x.txt")), "x");

        ZipWriter zip;
        QVERIFY(!zip.newZip(archive.isEmpty() ? QString() : path(archive)));
        QVERIFY(!zip.lastErrorText().isEmpty());
        QVERIFY(!zip.appendOneFile(path(QStringLiteral("x.txt"))));
        QVERIFY(!zip.writeZipAndCloseAsync());
    }

    // A file that vanishes between the add and the write fails the task; no partial or
    // temporary file is left, and an earlier archive at the path survives.
    void failedWriteLeavesNothingBehind()
    {
        const QString archive = path(QStringLiteral("out/paczka.zip"));
        writeFile(archive, "earlier archive");
        writeFile(path(QStringLiteral("in/a.bin")), randomBytes(1 << 20));
        writeFile(path(QStringLiteral("in/b.txt")), "b");

        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/a.bin"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/b.txt"))));
        QVERIFY(QFile::remove(path(QStringLiteral("in/b.txt"))));

        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY(outcome.completed);
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.errorText.contains(archive), qPrintable(outcome.errorText));
        QVERIFY2(outcome.errorText.contains(path(QStringLiteral("in/b.txt"))), qPrintable(outcome.errorText));
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("paczka.zip")});
        QCOMPARE(readFile(archive), QByteArray("earlier archive"));
    }

    // What the archive holds comes out as it went in, whatever the sizes: a file deflated
    // in many pieces, files of exactly one and two pieces, an empty one, many small ones.
    void roundTrips_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("encrypted");
        for (const bool encrypted : {true, false}) {
            const char* mode = encrypted ? "AES-256" : "plain";
            for (const char* content : {"large file of many pieces", "exactly one piece", "exactly two pieces",
                                        "empty file", "many small files"})
                QTest::addRow("%s, %s", content, mode) << QString::fromLatin1(content) << encrypted;
        }
    }

    void roundTrips()
    {
        QFETCH(QString, content);
        QFETCH(bool, encrypted);
        QMap<QString, QByteArray> files;
        if (content == QLatin1String("large file of many pieces")) {
            files.insert(QStringLiteral("Źródła/dziennik zdarzeń.log"), mixedBytes(9 * 1024 * 1024 + 12345));
            files.insert(QStringLiteral("za nim.txt"), "po dużym pliku");
        } else if (content == QLatin1String("exactly one piece")) {
            files.insert(QStringLiteral("jeden.txt"), textBytes(pieceBytes, 1));
            files.insert(QStringLiteral("jeden losowy.bin"), randomBytes(pieceBytes));
        } else if (content == QLatin1String("exactly two pieces")) {
            files.insert(QStringLiteral("dwa.txt"), textBytes(2 * pieceBytes, 2));
        } else if (content == QLatin1String("empty file")) {
            files.insert(QStringLiteral("pusty.txt"), QByteArray());
            files.insert(QStringLiteral("ślad.txt"), "ż");
        } else {
            QRandomGenerator random(42);
            for (int i = 0; i < 300; ++i) {
                const int size = random.bounded(6000);
                files.insert(QStringLiteral("małe/%1/plik żółty %2.txt").arg(i % 7).arg(i),
                             i % 3 ? textBytes(size, i) : randomBytes(size));
            }
        }
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(path(QStringLiteral("src/") + it.key()), it.value());

        ZipWriter zip;
        const QString archive = path(QStringLiteral("paczka.zip"));
        QVERIFY(zip.newZip(archive));
        if (encrypted)
            encrypt(zip);
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(zip.appendOneFile(path(QStringLiteral("src/") + it.key()), it.key()),
                     qPrintable(zip.lastErrorText()));
        QCOMPARE(zip.archiveSize(), -1);
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        // The package record takes these instead of reading the archive again.
        QCOMPARE(zip.archiveSha1(), sha1Hex(archive));
        QCOMPARE(zip.archiveSize(), QFileInfo(archive).size());

        const SevenZip test = testArchive(archive);
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        if (encrypted) {
            const SevenZip wrong = run7z({QStringLiteral("t"), QStringLiteral("-pNotThePassword"), archive});
            QVERIFY2(wrong.exitCode != 0, qPrintable(wrong.output));
            for (const auto& properties : listEntries(archive))
                QVERIFY(properties.value(QStringLiteral("Characteristics")).contains(QStringLiteral("WzAES")));
        }
        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = extractArchive(archive, unpacked);
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        const QMap<QString, QByteArray> out = filesBelow(unpacked);
        QCOMPARE(out.keys(), files.keys());
        for (auto it = files.begin(); it != files.end(); ++it)
            QVERIFY2(out.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // A large file's pieces are deflated apart and joined into one deflate stream, each piece's
    // last block ending wherever its codes end: the joined stream inflates to the file, for 7z
    // (with and without encryption) and for zlib, whether the joint falls on a byte, leaves
    // room in the last byte for the empty block's header or not, between stored blocks, or at
    // the file's end.
    void joinedPiecesInflateBack_data()
    {
        QTest::addColumn<QString>("content");
        for (const char* content : {"text ending at every bit offset", "random pieces", "text and random in turn",
                                    "exactly three pieces", "three pieces and one byte"})
            QTest::newRow(content) << QString::fromLatin1(content);
    }

    void joinedPiecesInflateBack()
    {
        QFETCH(QString, content);
        const bool everyOffset = content == QLatin1String("text ending at every bit offset");
        std::set<int> pieceEnds;
        // Text from other seeds and in pieces cut elsewhere, until the joints have ended at
        // every bit of a byte.
        for (quint32 round = 0; round < (everyOffset ? 12u : 1u) && pieceEnds.size() < 8; ++round) {
            QByteArray file;
            if (everyOffset)
                file = textBytes(5 * pieceBytes + 1000 * round, 100 + round);
            else if (content == QLatin1String("random pieces"))
                file = randomBytes(3 * pieceBytes + 4096);
            else if (content == QLatin1String("text and random in turn"))
                file = mixedBytes(5 * pieceBytes + 321);
            else if (content == QLatin1String("exactly three pieces"))
                file = textBytes(3 * pieceBytes, 4);
            else
                file = textBytes(3 * pieceBytes + 1, 5);
            const QString name = QStringLiteral("kawałki %1.bin").arg(round);
            writeFile(path(QStringLiteral("in/") + name), file);

            for (const bool encrypted : {true, false}) {
                const QString archive = path(QStringLiteral("%1 %2.zip").arg(encrypted ? "aes" : "plain").arg(round));
                ZipWriter zip;
                QVERIFY(zip.newZip(archive));
                if (encrypted)
                    encrypt(zip);
                QVERIFY(zip.appendOneFile(path(QStringLiteral("in/") + name), name));
                const TaskPolling::Outcome outcome = writeArchive(zip);
                QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

                const SevenZip test = testArchive(archive);
                QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                         qPrintable(test.output));
                QVERIFY(listEntries(archive)
                            .value(name)
                            .value(QStringLiteral("Method"))
                            .contains(QStringLiteral("Deflate")));
                const QString unpacked = archive + QStringLiteral(".out");
                const SevenZip extract = extractArchive(archive, unpacked);
                QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
                QVERIFY(readFile(unpacked + QLatin1Char('/') + name) == file);
                if (encrypted)
                    continue;

                const InflatedEntry inflated = inflateEntry(readFile(archive), name, file.size());
                QVERIFY2(inflated.error.isEmpty(), qPrintable(inflated.error));
                QVERIFY(inflated.bytes == file);
                QCOMPARE(inflated.pieceEnds.size(), (file.size() - 1) / pieceBytes);
                pieceEnds.insert(inflated.pieceEnds.begin(), inflated.pieceEnds.end());
            }
        }
        if (everyOffset)
            QCOMPARE(pieceEnds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        if (content == QLatin1String("random pieces"))
            QCOMPARE(pieceEnds, std::set<int>{0}); // stored blocks end on a byte
    }

    // Small files are packed several at a time, large ones piece by piece: mixed in one
    // archive, each entry keeps its place and its bytes, a stored one among small ones
    // stays stored, and a file that grew past the small files' size after it was added is
    // packed whole.
    void smallAndLargeFilesKeepTheirOrder_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("AES-256") << true;
        QTest::newRow("plain") << false;
    }

    void smallAndLargeFilesKeepTheirOrder()
    {
        QFETCH(bool, encrypted);
        const QList<QPair<QString, QByteArray>> files = {
            {QStringLiteral("01 mały.txt"), textBytes(3000, 1)},
            {QStringLiteral("02 zapisany.bin"), textBytes(5000, 2)},
            {QStringLiteral("03 urośnie.txt"), "na razie mały"},
            {QStringLiteral("04 pusty.txt"), QByteArray()},
            {QStringLiteral("05 tuż pod granicą.bin"), randomBytes(pieceBytes / 16 - 1)},
            {QStringLiteral("06 na granicy.txt"), textBytes(pieceBytes / 16, 6)},
            {QStringLiteral("07 duży.bin"), mixedBytes(3 * pieceBytes / 2)},
            {QStringLiteral("08 po dużym.txt"), "ostatni"},
        };
        for (const auto& [name, bytes] : files)
            writeFile(path(QStringLiteral("in/") + name), bytes);

        ZipWriter zip;
        const QString archive = path(QStringLiteral("paczka.zip"));
        QVERIFY(zip.newZip(archive));
        if (encrypted)
            encrypt(zip);
        for (const auto& [name, bytes] : files) {
            const auto compression = name.contains(QStringLiteral("zapisany")) ? ZipWriter::Compression::Store
                                                                               : ZipWriter::Compression::Deflate;
            QVERIFY(zip.appendOneFile(path(QStringLiteral("in/") + name), name, compression));
        }
        const QByteArray grown = textBytes(5 * pieceBytes / 2 + 7, 3);
        writeFile(path(QStringLiteral("in/03 urośnie.txt")), grown);
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        const SevenZip test = testArchive(archive);
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        const QByteArray bytes = readFile(archive);
        qsizetype previous = -1;
        for (const auto& [name, content] : files) {
            const qsizetype at = bytes.indexOf(name.toUtf8());
            QVERIFY2(at > previous, qPrintable(name));
            previous = at;
        }
        const auto listed = listEntries(archive);
        QCOMPARE(listed.value(QStringLiteral("02 zapisany.bin")).value(QStringLiteral("Method")),
                 encrypted ? QStringLiteral("AES-256 Store") : QStringLiteral("Store"));
        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = extractArchive(archive, unpacked);
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        const QMap<QString, QByteArray> out = filesBelow(unpacked);
        QCOMPARE(out.size(), files.size());
        for (const auto& [name, content] : files)
            QVERIFY2(out.value(name) == (name.contains(QStringLiteral("urośnie")) ? grown : content), qPrintable(name));
    }

    // The inner archive of hidden names is a ZIP already: deflating it again gains nothing.
    void storedEntryKeepsItsBytes_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("AES-256") << true;
        QTest::newRow("plain") << false;
    }

    void storedEntryKeepsItsBytes()
    {
        QFETCH(bool, encrypted);
        writeFile(path(QStringLiteral("in/raport.txt")), textBytes(3 << 20, 7));
        ZipWriter inner;
        const QString innerPath = path(QStringLiteral("paczka-.zip"));
        QVERIFY(inner.newZip(innerPath));
        QVERIFY(inner.appendOneFile(path(QStringLiteral("in/raport.txt"))));
        QVERIFY(writeArchive(inner).succeeded());
        writeFile(path(QStringLiteral("tekst.txt")), textBytes(100000, 8));

        ZipWriter zip;
        const QString archive = path(QStringLiteral("paczka.zip"));
        QVERIFY(zip.newZip(archive));
        if (encrypted)
            encrypt(zip);
        QVERIFY(zip.appendOneFile(innerPath, QString(), ZipWriter::Compression::Store));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("tekst.txt"))));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        const auto entries = listEntries(archive);
        const auto stored = entries.value(QStringLiteral("paczka-.zip"));
        const qint64 innerSize = QFileInfo(innerPath).size();
        QVERIFY2(stored.value(QStringLiteral("Method")).endsWith(QStringLiteral("Store")),
                 qPrintable(stored.value(QStringLiteral("Method"))));
        // Salt, verifier and authentication code are all an encrypted entry adds.
        QCOMPARE(stored.value(QStringLiteral("Packed Size")).toLongLong(), innerSize + (encrypted ? 28 : 0));
        QVERIFY(entries.value(QStringLiteral("tekst.txt"))
                    .value(QStringLiteral("Method"))
                    .contains(QStringLiteral("Deflate")));

        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract = extractArchive(archive, unpacked);
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        QCOMPARE(readFile(unpacked + QStringLiteral("/paczka-.zip")), readFile(innerPath));
    }

    // More entries than the classic end record can count take the ZIP64 end records.
    void moreThan65535EntriesTakeZip64()
    {
        writeFile(path(QStringLiteral("mały.txt")), "ż");
        const int count = 65536 + 10;
        ZipWriter zip;
        const QString archive = path(QStringLiteral("wiele.zip"));
        QVERIFY(zip.newZip(archive));
        for (int i = 0; i < count; ++i)
            QVERIFY(
                zip.appendOneFile(path(QStringLiteral("mały.txt")), QStringLiteral("k%1/%2.txt").arg(i / 1000).arg(i)));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        const QByteArray bytes = readFile(archive);
        QVERIFY(bytes.right(200).contains(QByteArray("PK\x06\x06", 4)));
        const SevenZip test = run7z({QStringLiteral("t"), archive});
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Files: %1").arg(count)),
                 qPrintable(test.output.right(400)));
    }

    // Many small entries, each with its own salt and keys made ahead of the writer: 7z opens
    // every one with the password, and each entry holds the size of its own source.
    void manySmallEntriesEachEncrypted()
    {
        const int sources = 500;
        const int count = 20000;
        QList<qint64> sizes;
        for (int i = 0; i < sources; ++i) {
            const qsizetype size = (i * 7919) % 20480;
            writeFile(path(QStringLiteral("in/%1.dat").arg(i)), i % 2 ? randomBytes(size) : textBytes(size, i));
            sizes << size;
        }
        ZipWriter zip;
        const QString archive = path(QStringLiteral("małe.zip"));
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        for (int i = 0; i < count; ++i)
            QVERIFY(zip.appendOneFile(path(QStringLiteral("in/%1.dat").arg(i % sources)),
                                      QStringLiteral("k%1/%2.dat").arg(i / 200).arg(i)));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        const SevenZip test = testArchive(archive);
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Files: %1").arg(count)),
                 qPrintable(test.output.right(400)));
        const auto listed = listEntries(archive);
        QCOMPARE(listed.size(), count);
        for (int i = 0; i < count; ++i) {
            const auto entry = listed.value(QStringLiteral("k%1/%2.dat").arg(i / 200).arg(i));
            QCOMPARE(entry.value(QStringLiteral("Encrypted")), QStringLiteral("+"));
            QVERIFY2(entry.value(QStringLiteral("Method")).startsWith(QStringLiteral("AES-256")),
                     qPrintable(entry.value(QStringLiteral("Method"))));
            QCOMPARE(entry.value(QStringLiteral("Size")).toLongLong(), sizes[i % sources]);
        }
    }

    // Every local header agrees field by field with its central record and, where the sizes
    // follow the data, with its data descriptor; and every reader unpacks every entry to its
    // source's bytes: 7z, which goes by the central directory, libarchive's bsdtar, which
    // holds each local header to it, and for a plain archive (the inner archive of hidden
    // names) Python's zipfile and unzip as well. A large entry's header once carried the
    // sizes of the large entry before it: 7z did not mind, bsdtar unpacked it cut short.
    void headersAgreeForEveryReader_data()
    {
        // Each file: "kind|size|name", with "|store" for an entry kept as it is. Kinds: text,
        // random, sparse (zeros that take no disk).
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("longTest"); // runs only with VELMORA_LONG_TESTS=1
        const QString piece = QString::number(pieceBytes);
        for (const bool encrypted : {true, false}) {
            const char* mode = encrypted ? "AES-256" : "plain";
            QTest::addRow("small files, %s", mode)
                << QStringList{"text|3000|notatka.txt", "random|5000|losowy.bin", "text|10|mały.txt"} << encrypted
                << false;
            QTest::addRow("stored, %s", mode)
                << QStringList{"text|4000|zapisany.txt|store", "random|1100000|zapisany duży.bin|store",
                               "text|1100000|po zapisanym.txt"}
                << encrypted << false;
            QTest::addRow("empty among large, %s", mode)
                << QStringList{"text|0|pusty.txt", "random|1048577|a.bin", "text|0|pusty po dużym.txt",
                               "random|2000000|b.bin"}
                << encrypted << false;
            QTest::addRow("at and around a piece, %s", mode)
                << QStringList{"text|" + QString::number(pieceBytes - 1) + "|tuż pod.txt",
                               "text|" + piece + "|kawałek.txt",
                               "text|" + QString::number(pieceBytes + 1) + "|kawałek i bajt.txt",
                               "random|" + QString::number(pieceBytes + 1) + "|losowy kawałek i bajt.bin",
                               "text|" + QString::number(2 * pieceBytes) + "|dwa kawałki.txt",
                               "text|" + QString::number(2 * pieceBytes + 1) + "|dwa kawałki i bajt.txt"}
                << encrypted << false;
            QTest::addRow("several large, %s", mode)
                << QStringList{"random|1048577|a.bin", "random|2000000|b.bin", "text|3145733|c.txt",
                               "text|700|mały po dużych.txt", "random|600000|d.bin"}
                << encrypted << false;
        }
        // Sizes in the ZIP64 field of the local header, and a large entry after it. Plain, as
        // the inner archive of a large package is: an encrypted entry's data has no CRC that
        // the readers could check without a digest of ours, which would take a minute.
        QTest::newRow("ZIP64 entry, plain")
            << QStringList{"sparse|4026544185|zera.bin", "random|2000000|po ZIP64.bin", "text|3000|mały.txt"} << false
            << false;
        // Entries that start past 4 GiB; writes 4.2 GiB.
        QTest::newRow("plain archive past 4 GiB")
            << QStringList{"sparse|4500000000|zera.bin|store", "random|1048577|za granicą.bin", "text|3000|mały.txt"}
            << false << true;
    }

    void headersAgreeForEveryReader()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, encrypted);
        QFETCH(bool, longTest);
        if (longTest && qEnvironmentVariableIsEmpty("VELMORA_LONG_TESTS"))
            QSKIP("a long test; set VELMORA_LONG_TESTS=1 to run it");
        struct Source
        {
            QString name;
            QString path;
            qint64 size = 0;
            bool store = false;
        };
        QList<Source> sources;
        qint64 storedBytes = 0;
        quint32 seed = 1;
        for (const QString& file : files) {
            const QStringList parts = file.split(QLatin1Char('|'));
            Source source{parts[2], path(QStringLiteral("in/") + parts[2]), parts[1].toLongLong(),
                          parts.value(3) == QLatin1String("store")};
            if (parts[0] == QLatin1String("sparse")) {
                QVERIFY(QDir().mkpath(path(QStringLiteral("in"))));
                if (!writeSparseFile(source.path, source.size))
                    QSKIP("this file system keeps no sparse files, and the disk is not to be filled");
            } else {
                QVERIFY(writeFile(source.path, parts[0] == QLatin1String("text") ? textBytes(source.size, seed++)
                                                                                 : randomBytes(source.size)));
            }
            if (source.store)
                storedBytes += source.size;
            sources << source;
        }
        if (freeBytes(m_dir->path()) < storedBytes + (qint64(512) << 20))
            QSKIP("not enough free disk for the archive");

        ZipWriter zip;
        const QString archive = path(QStringLiteral("paczka.zip"));
        QVERIFY(zip.newZip(archive));
        if (encrypted)
            encrypt(zip);
        for (const Source& source : std::as_const(sources))
            QVERIFY(zip.appendOneFile(source.path, source.name,
                                      source.store ? ZipWriter::Compression::Store : ZipWriter::Compression::Deflate));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        const ZipRecords::Reading reading = ZipRecords::read(archive);
        QVERIFY2(reading.faults.isEmpty(), qPrintable(reading.faults.join(QLatin1Char('\n'))));
        QCOMPARE(reading.entries.size(), sources.size());
        for (qsizetype i = 0; i < sources.size(); ++i) {
            const ZipRecords::Entry& entry = reading.entries[i];
            QCOMPARE(QString::fromUtf8(entry.name), sources[i].name);
            QCOMPARE(qint64(entry.size), sources[i].size);
            QCOMPARE(entry.aesField.size(), encrypted ? 7 : 0);
            // What deflate cannot shrink may be stored; what was asked to be stored is.
            const unsigned method =
                encrypted ? qFromLittleEndian<quint16>(entry.aesField.constData() + 5) : entry.method;
            if (sources[i].store)
                QCOMPARE(method, 0u);
            QCOMPARE(entry.zip64Local, sources[i].size >= 0xF0000000);
        }
        if (longTest)
            QVERIFY(reading.entries.last().localOffset > 0xFFFFFFFFull);

        for (const Source& source : std::as_const(sources)) {
            QStringList sevenZip{QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-p") + password, archive,
                                 source.name};
            QStringList bsdtar{QStringLiteral("-x"), QStringLiteral("-O"), QStringLiteral("-f"), archive};
            if (encrypted)
                bsdtar << QStringLiteral("--passphrase") << password;
            bsdtar << source.name;
            QString errors;
            if (source.size >= hashedSizeLimit) {
                QVERIFY2(unpackToNowhere(QStringLiteral("7z"), sevenZip, errors) == 0,
                         qPrintable(QStringLiteral("7z, %1: %2").arg(source.name, errors)));
                QVERIFY2(unpackToNowhere(QStringLiteral("bsdtar"), bsdtar, errors) == 0 && errors.isEmpty(),
                         qPrintable(QStringLiteral("bsdtar, %1: %2").arg(source.name, errors)));
                continue;
            }
            const QByteArray expected = fileSha1(source.path);
            QByteArray sha1;
            QVERIFY2(sha1OfOutput(QStringLiteral("7z"), sevenZip, sha1, errors) == 0 && sha1 == expected,
                     qPrintable(QStringLiteral("7z, %1: %2").arg(source.name, errors)));
            QVERIFY2(sha1OfOutput(QStringLiteral("bsdtar"), bsdtar, sha1, errors) == 0 && errors.isEmpty() &&
                         sha1 == expected,
                     qPrintable(QStringLiteral("bsdtar, %1: %2").arg(source.name, errors)));
        }
        if (encrypted)
            return;
        QString error;
        const QMap<QString, QByteArray> python = pythonEntrySha1s(archive, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(python.size(), sources.size());
        for (const Source& source : std::as_const(sources)) {
            QVERIFY2(python.contains(source.name), qPrintable(source.name));
            if (source.size < hashedSizeLimit)
                QVERIFY2(python.value(source.name) == fileSha1(source.path), qPrintable(source.name));
        }
        // unzip takes half a minute over GiBs of zeros, which the other three have read.
        if (std::any_of(sources.begin(), sources.end(), [](const Source& s) { return s.size >= hashedSizeLimit; }))
            return;
        QProcess unzip;
        unzip.setProcessChannelMode(QProcess::MergedChannels);
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
        QVERIFY2(unzip.waitForFinished(10 * 60 * 1000), qPrintable(unzip.errorString()));
        const QString unzipOutput = QString::fromUtf8(unzip.readAll());
        QVERIFY2(unzip.exitStatus() == QProcess::NormalExit && unzip.exitCode() == 0, qPrintable(unzipOutput));
    }

    // A write that is canceled (as the program's end cancels it) stops soon, ends in the
    // state "canceled" and leaves no file behind; an earlier archive at the path survives.
    void canceledWriteLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before it starts") << "before";
        QTest::newRow("during a large file") << "large";
        QTest::newRow("during many small files") << "small";
    }

    void canceledWriteLeavesNothingBehind()
    {
        QFETCH(QString, when);
        const QString archive = path(QStringLiteral("out/paczka.zip"));
        writeFile(archive, "earlier archive");
        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        if (when == QLatin1String("small")) {
            for (int i = 0; i < 20000; ++i) {
                if (i < 200)
                    writeFile(path(QStringLiteral("in/%1.txt").arg(i)), textBytes(3000, i));
                QVERIFY(zip.appendOneFile(path(QStringLiteral("in/%1.txt").arg(i % 200)),
                                          QStringLiteral("k%1/%2.txt").arg(i / 1000).arg(i)));
            }
        } else {
            QVERIFY(writeSparseFile(path(QStringLiteral("in/duży.bin")), qint64(16) << 30) ||
                    writeFile(path(QStringLiteral("in/duży.bin")), randomBytes(256 << 20)));
            QVERIFY(zip.appendOneFile(path(QStringLiteral("in/duży.bin"))));
        }
        std::unique_ptr<KitTask> task = zip.writeZipAndCloseAsync();
        QVERIFY(task);
        if (when == QLatin1String("before"))
            task->cancel();
        QVERIFY(task->Run());
        QElapsedTimer sinceCancel;
        const TaskPolling::Outcome outcome = TaskPolling::wait(*task, [&](int percent) {
            if (percent > 0 && !sinceCancel.isValid()) {
                sinceCancel.start();
                task->cancel();
            }
        });
        if (when != QLatin1String("before")) {
            QVERIFY2(sinceCancel.isValid(), "the write ended before it could be canceled");
            qInfo("ended %lld ms after the cancel", sinceCancel.elapsed());
            QVERIFY(sinceCancel.elapsed() < 5000);
        }
        QVERIFY(!outcome.completed);
        QCOMPARE(outcome.errorText, QStringLiteral("canceled"));
        QVERIFY2(task->resultErrorText().contains(archive), qPrintable(task->resultErrorText()));
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("paczka.zip")});
        QCOMPARE(readFile(archive), QByteArray("earlier archive"));
        QVERIFY(zip.archiveSha1().isEmpty());
    }

    // The archive lists its entries' names and sizes to anyone who can read it: it and its
    // temporary file are the owner's alone, whatever the umask; an earlier file of wider
    // permissions that it replaces does not lend them.
    void archiveIsForTheOwnerAlone_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 002") << 002;
        QTest::newRow("umask 000") << 000;
        QTest::newRow("umask 277") << 0277;
    }

    void archiveIsForTheOwnerAlone()
    {
        QFETCH(int, mask);
        // Looks at the temporary file beside the archive while the write hands its first bytes over.
        class FolderLook final : public ByteSink
        {
        public:
            explicit FolderLook(const QString& folder) : m_folder(folder) {}
            bool write(const char*, qint64) override
            {
                if (modes.isEmpty()) {
                    for (const QFileInfo& file : QDir(m_folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                        struct stat st;
                        if (file.fileName() != QLatin1String("paczka.zip") &&
                            ::stat(QFile::encodeName(file.filePath()).constData(), &st) == 0)
                            modes.insert(file.fileName(), st.st_mode & 07777);
                    }
                }
                return true;
            }
            QString errorText() const override { return QString(); }
            QMap<QString, int> modes;

        private:
            QString m_folder;
        };

        const QString archive = path(QStringLiteral("out/paczka.zip"));
        writeFile(archive, "earlier archive");
        QVERIFY(QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
        writeFile(path(QStringLiteral("in/a.txt")), textBytes(5000, 1));
        auto look = std::make_shared<FolderLook>(path(QStringLiteral("out")));
        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        zip.setCopySink(look);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/a.txt"))));
        const mode_t before = ::umask(mode_t(mask));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        ::umask(before);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));

        QCOMPARE(look->modes.size(), 1);
        QVERIFY2(look->modes.firstKey().startsWith(QStringLiteral("paczka.zip.velmora-")),
                 qPrintable(look->modes.firstKey()));
        QCOMPARE(look->modes.first(), 0600);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    // A write killed outright leaves its temporary file beside the archive; the next write
    // to that folder takes away such leftovers of ours, and nothing else.
    void leftoversOfKilledWritesAreTakenAway_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // "archive": the start of one, "empty", or the text itself
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("held"); // a write in progress holds its file
        QTest::addColumn<bool>("removed");
        QTest::newRow("partial archive") << "stara.zip.velmora-Ab12Cd"
                                         << "archive" << 0 << false << true;
        QTest::newRow("empty, an hour old") << "stara.zip.velmora-000000"
                                            << "empty" << 3600 << false << true;
        QTest::newRow("empty, just made: a write about to begin") << "nowa.zip.velmora-Zz9Yy8"
                                                                  << "empty" << 0 << false << false;
        QTest::newRow("held by a write in progress") << "trwa.zip.velmora-Qw3Er4"
                                                     << "archive" << 0 << true << false;
        QTest::newRow("not an archive") << "notatki.zip.velmora-Ab12Cd"
                                        << "moje notatki" << 3600 << false << false;
        QTest::newRow("the user's backup") << "paczka.zip.backup"
                                           << "archive" << 3600 << false << false;
        QTest::newRow("another mark") << "paczka.zip.velmoraAb12Cd"
                                      << "archive" << 3600 << false << false;
        QTest::newRow("longer random part") << "paczka.zip.velmora-Ab12Cd3"
                                            << "archive" << 3600 << false << false;
    }

    void leftoversOfKilledWritesAreTakenAway()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, held);
        QFETCH(bool, removed);
        writeFile(path(QStringLiteral("in/a.txt")), textBytes(600000, 2));
        const QString leftover = path(QStringLiteral("out/") + name);
        const QByteArray archiveStart("PK\x03\x04\x33\x00\x09\x00\x63\x00", 10);
        writeFile(leftover, content == QLatin1String("archive") ? archiveStart + randomBytes(4096)
                            : content == QLatin1String("empty") ? QByteArray()
                                                                : content.toUtf8());
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
        if (held)
            QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
        else
            file.close();

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out/paczka.zip"))));
        encrypt(zip);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/a.txt"))));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QCOMPARE(!QFileInfo::exists(leftover), removed);
        QStringList expected{QStringLiteral("paczka.zip")};
        if (!removed)
            expected << name;
        expected.sort();
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    }

    // Entries and an archive over 4 GiB. Writes about 4.5 GiB and takes minutes, so it runs
    // only when asked for: VELMORA_LONG_TESTS=1.
    void overFourGiBTakesZip64()
    {
        if (qEnvironmentVariableIsEmpty("VELMORA_LONG_TESTS"))
            QSKIP("a long test; set VELMORA_LONG_TESTS=1 to run it");
        const qint64 big = (qint64(4) << 30) + 300 * 1024 * 1024 + 17;
        for (const char* name : {"rzadki.bin", "rzadki zapisany.bin"}) {
            QFile file(path(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(big)); // sparse: costs no disk
            file.seek(big - 6);
            file.write("koniec");
        }
        writeFile(path(QStringLiteral("na końcu.txt")), "za granicą 4 GiB");

        ZipWriter zip;
        const QString archive = path(QStringLiteral("duże.zip"));
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("rzadki.bin"))));
        QVERIFY(
            zip.appendOneFile(path(QStringLiteral("rzadki zapisany.bin")), QString(), ZipWriter::Compression::Store));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("na końcu.txt"))));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QVERIFY(QFileInfo(archive).size() > big);
        const ZipRecords::Reading reading = ZipRecords::read(archive);
        QVERIFY2(reading.faults.isEmpty(), qPrintable(reading.faults.join(QLatin1Char('\n'))));

        const SevenZip test = testArchive(archive);
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        const auto entries = listEntries(archive);
        QCOMPARE(entries.value(QStringLiteral("rzadki.bin")).value(QStringLiteral("Size")).toLongLong(), big);
        QCOMPARE(entries.value(QStringLiteral("rzadki zapisany.bin")).value(QStringLiteral("Size")).toLongLong(), big);
        const QString unpacked = path(QStringLiteral("unpacked"));
        QCOMPARE(run7z({QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + unpacked, archive,
                        QStringLiteral("na końcu.txt")})
                     .exitCode,
                 0);
        QCOMPARE(readFile(unpacked + QStringLiteral("/na końcu.txt")), QByteArray("za granicą 4 GiB"));
    }

    // A file that turns into something unreadable between the add and the write fails
    // the write with its name, without hanging on a FIFO, and leaves no file behind.
    void fileThatChangesBeforeTheWriteFailsIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("needsNonRoot");
        QTest::newRow("became a folder") << "folder" << false;
        QTest::newRow("became a FIFO") << "fifo" << false;
        QTest::newRow("became unreadable") << "unreadable" << true;
    }

    void fileThatChangesBeforeTheWriteFailsIt()
    {
        QFETCH(QString, change);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && runningAsRoot())
            QSKIP("permissions do not stop root from reading");
        const QString changing = path(QStringLiteral("in/b.txt"));
        writeFile(path(QStringLiteral("in/a.txt")), textBytes(3 << 20, 5));
        writeFile(changing, "b");
        writeFile(path(QStringLiteral("in/c.txt")), "c");
        QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out/paczka.zip"))));
        encrypt(zip);
        for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt"})
            QVERIFY(zip.appendOneFile(path(QLatin1String(name))));
        const QByteArray name = QFile::encodeName(changing);
        if (change == QLatin1String("folder")) {
            QVERIFY(QFile::remove(changing));
            QVERIFY(QDir().mkpath(changing));
        } else if (change == QLatin1String("fifo")) {
            QVERIFY(QFile::remove(changing));
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        } else {
            QCOMPARE(::chmod(name.constData(), 0), 0);
        }

        QElapsedTimer timer;
        timer.start();
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY(timer.elapsed() < 30000);
        if (change == QLatin1String("unreadable"))
            ::chmod(name.constData(), 0644);
        QVERIFY(outcome.completed);
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.errorText.contains(changing), qPrintable(outcome.errorText));
        QVERIFY(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A disk that fills up in the middle of a write (here a file size limit: the same error
    // path) fails the task with the reason and leaves no partial file behind.
    void fullDiskLeavesNothingBehind()
    {
        const QString archive = path(QStringLiteral("out/paczka.zip"));
        writeFile(archive, "earlier archive");
        writeFile(path(QStringLiteral("in/a.bin")), randomBytes(12 << 20));
        writeFile(path(QStringLiteral("in/b.txt")), textBytes(3 << 20, 3));

        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        encrypt(zip);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/a.bin"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("in/b.txt"))));

        rlimit before{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = 2 << 20;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN); // write() fails with EFBIG instead
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const TaskPolling::Outcome outcome = writeArchive(zip);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(outcome.completed);
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.errorText.contains(archive) && outcome.errorText.contains(systemErrorText(EFBIG)),
                 qPrintable(outcome.errorText));
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("paczka.zip")});
        QCOMPARE(readFile(archive), QByteArray("earlier archive"));
        QVERIFY(zip.archiveSha1().isEmpty());
        QCOMPARE(zip.archiveSize(), -1);
    }

    // A folder that takes no file (the kernel's own /sys refuses one even to root) fails with
    // the cause and its remedy before the system's text, whether the check at the start or
    // the write itself finds it.
    void refusingFolderSaysWhatToDo()
    {
        if (!QFileInfo(QStringLiteral("/sys")).isDir())
            QSKIP("no /sys here");
        writeFile(path(QStringLiteral("x.txt")), "x");
        ZipWriter zip;
        QString error;
        if (!zip.newZip(QStringLiteral("/sys/paczka.zip"))) {
            error = zip.lastErrorText();
        } else {
            QVERIFY(zip.appendOneFile(path(QStringLiteral("x.txt"))));
            const TaskPolling::Outcome outcome = writeArchive(zip);
            QVERIFY(outcome.completed && !outcome.result);
            error = outcome.errorText;
        }
        QVERIFY2(error.startsWith(ErrorCauses::sentence(ErrorCauses::Cause::NoPermission) +
                                  QStringLiteral(" Szczegóły: Nie można zapis")),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("\"/sys")), qPrintable(error));
    }

    // The progress bar must move during a long write, also for files that compress well.
    void percentageMovesWhileWriting()
    {
        writeFile(path(QStringLiteral("big.bin")), randomBytes(48 << 20));
        QByteArray text;
        for (int i = 0; i < 200000; ++i)
            text += "Zestawienie kwartalne, pozycja " + QByteArray::number(i % 97) + "\n";
        writeFile(path(QStringLiteral("log.txt")), text.repeated(8));

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        encrypt(zip);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("log.txt"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("big.bin"))));
        QList<int> percents;
        const TaskPolling::Outcome outcome = writeArchive(zip, &percents);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QCOMPARE(percents.first(), 0);
        QCOMPARE(percents.last(), 100);
        QVERIFY2(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }),
                 qPrintable(QString::number(percents.size())));
    }

    void encryptionNeedsAPassword()
    {
        writeFile(path(QStringLiteral("x.txt")), "x");
        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
        QVERIFY(zip.appendOneFile(path(QStringLiteral("x.txt"))));
        QVERIFY(!zip.writeZipAndCloseAsync());
        QVERIFY(!zip.lastErrorText().isEmpty());
        QVERIFY(!QFile::exists(path(QStringLiteral("out.zip"))));
    }
};

VELMORA_TEST_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
