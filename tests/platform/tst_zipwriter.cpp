#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "support/Files.h"
#include "support/SevenZip.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString password = QStringLiteral("Xq7#kLm9$Pz2!wR");

SevenZip run7z(const QStringList& args)
{
    return SevenZip::run(args);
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

bool runningAsRoot()
{
    return ::geteuid() == 0;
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
        for (const QString& locked : {path(QStringLiteral("locked")), path(QStringLiteral("locked-parent/locked")),
                                      path(QStringLiteral("tree/secret.txt")), path(QStringLiteral("secret.txt"))})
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
        QVERIFY(QDir().mkpath(path(QStringLiteral("src/Raport Q1/pusty"))));
        writeFile(path(QStringLiteral("src/Zażółć gęślą jaźń.txt")), "ZAŻÓŁĆ");
        writeFile(path(QStringLiteral("other/notatka.md")), "# notatka");

        ZipWriter zip;
        const QString archive = path(QStringLiteral("out/paczka.zip"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("out"))));
        QVERIFY2(zip.newZip(archive), qPrintable(zip.lastErrorText()));
        if (encrypted) {
            zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
            zip.setEncryptPassword(password);
        }
        zip.setPathPrefix(QStringLiteral("Raport Q1"));
        QVERIFY2(zip.appendFolderTree(path(QStringLiteral("src/Raport Q1"))), qPrintable(zip.lastErrorText()));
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
        QCOMPARE(entries.keys(), expected); // files only: no entry for the empty folder, none for folders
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

        const SevenZip test = run7z({QStringLiteral("t"), QStringLiteral("-p") + password, archive});
        QVERIFY2(test.exitCode == 0 && test.output.contains(QStringLiteral("Everything is Ok")),
                 qPrintable(test.output));
        if (encrypted) {
            const SevenZip wrong = run7z({QStringLiteral("t"), QStringLiteral("-pNotThePassword"), archive});
            QVERIFY2(wrong.exitCode != 0, qPrintable(wrong.output));
        }

        const QString unpacked = path(QStringLiteral("unpacked"));
        const SevenZip extract =
            run7z({QStringLiteral("x"), QStringLiteral("-p") + password, QStringLiteral("-o") + unpacked, archive});
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        for (auto it = tree.begin(); it != tree.end(); ++it)
            QVERIFY2(readFile(unpacked + QStringLiteral("/Raport Q1/") + it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(readFile(unpacked + QStringLiteral("/docs/README.md")), QByteArray("# notatka"));
        QCOMPARE(readFile(unpacked + QStringLiteral("/Zażółć gęślą jaźń.txt")), QByteArray("ZAŻÓŁĆ"));
    }

    // Every add that cannot succeed says so at once and leaves the archive as it was.
    void refusedAdds_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("needsNonRoot");
        QTest::newRow("missing file") << "file"
                                      << "nie ma.txt" << false;
        QTest::newRow("folder added as a file") << "file"
                                                << "tree" << false;
        QTest::newRow("FIFO added as a file") << "file"
                                              << "fifo" << false;
        QTest::newRow("unreadable file") << "file"
                                         << "secret.txt" << true;
        QTest::newRow("missing folder") << "folder"
                                        << "nie ma" << false;
        QTest::newRow("file added as a folder") << "folder"
                                                << "plain.txt" << false;
        QTest::newRow("folder with an unreadable file") << "folder"
                                                        << "tree" << true;
        QTest::newRow("folder with an unreadable sub-folder") << "folder"
                                                              << "locked-parent" << true;
    }

    void refusedAdds()
    {
        QFETCH(QString, operation);
        QFETCH(QString, target);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && runningAsRoot())
            QSKIP("permissions do not stop root from reading");

        writeFile(path(QStringLiteral("plain.txt")), "plain");
        writeFile(path(QStringLiteral("secret.txt")), "secret");
        writeFile(path(QStringLiteral("tree/a.txt")), "a");
        writeFile(path(QStringLiteral("locked-parent/b.txt")), "b");
        writeFile(path(QStringLiteral("locked-parent/locked/c.txt")), "c");
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0644), 0);
        if (target == QLatin1String("secret.txt") || (operation == QLatin1String("folder") && target == "tree")) {
            const QString secret = target == QLatin1String("tree") ? path(QStringLiteral("tree/secret.txt"))
                                                                   : path(QStringLiteral("secret.txt"));
            writeFile(secret, "secret");
            QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(path(QStringLiteral("locked-parent/locked"))).constData(), 0), 0);

        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        QVERIFY(zip.appendOneFile(path(QStringLiteral("plain.txt"))));
        const bool added =
            operation == QLatin1String("file") ? zip.appendOneFile(path(target)) : zip.appendFolderTree(path(target));
        QVERIFY(!added);
        QVERIFY2(zip.lastErrorText().contains(m_dir->path()), qPrintable(zip.lastErrorText())); // says which
        QCOMPARE(zip.entryCount(), 1);

        // What was added before still makes a whole archive.
        zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
        zip.setEncryptPassword(password);
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QCOMPARE(listEntries(path(QStringLiteral("out.zip"))).keys(), QStringList{QStringLiteral("plain.txt")});
    }

    // Two entries of one name would leave the unpacker to pick one file and lose the other.
    void duplicateNamesAreRefused_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("entryName");
        QTest::newRow("same file name from another folder") << ""
                                                            << "file"
                                                            << "b/x.txt"
                                                            << "";
        QTest::newRow("file named like an entry of a folder") << ""
                                                              << "file"
                                                              << "b/x.txt"
                                                              << "dir/x.txt";
        QTest::newRow("file under a prefix clashing with a folder") << "dir"
                                                                    << "file"
                                                                    << "b/x.txt"
                                                                    << "";
        QTest::newRow("the same folder twice") << "dir"
                                               << "folder"
                                               << "dir"
                                               << "";
    }

    void duplicateNamesAreRefused()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, operation);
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
        QVERIFY(zip.appendFolderTree(path(QStringLiteral("dir"))));
        QCOMPARE(zip.entryCount(), 3);

        zip.setPathPrefix(prefix);
        const bool added = operation == QLatin1String("file") ? zip.appendOneFile(path(target), entryName)
                                                              : zip.appendFolderTree(path(target));
        QVERIFY(!added);
        QVERIFY2(zip.lastErrorText().contains(QStringLiteral("already")), qPrintable(zip.lastErrorText()));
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
    void emptyArchiveIsRefused_data()
    {
        QTest::addColumn<bool>("addEmptyFolder");
        QTest::newRow("nothing added") << false;
        QTest::newRow("only an empty folder") << true;
    }

    void emptyArchiveIsRefused()
    {
        QFETCH(bool, addEmptyFolder);
        const QString archive = path(QStringLiteral("out.zip"));
        writeFile(archive, "earlier archive");
        QVERIFY(QDir().mkpath(path(QStringLiteral("empty/sub"))));

        ZipWriter zip;
        QVERIFY(zip.newZip(archive));
        zip.setPathPrefix(QStringLiteral("empty"));
        if (addEmptyFolder)
            QVERIFY(zip.appendFolderTree(path(QStringLiteral("empty"))));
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
        zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
        zip.setEncryptPassword(password);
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
        zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
        zip.setEncryptPassword(password);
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

    // Links that lead back up the tree and files that are no files must neither hang the
    // add nor the write.
    void folderTreeSkipsLoopsAndSpecialFiles()
    {
        writeFile(path(QStringLiteral("T/a.txt")), "a");
        writeFile(path(QStringLiteral("T/sub/c.txt")), "c");
        writeFile(path(QStringLiteral("outside.txt")), "outside");
        const auto link = [this](const char* target, const QString& name) {
            return ::symlink(target, QFile::encodeName(path(name)).constData()) == 0;
        };
        QVERIFY(link("..", QStringLiteral("T/sub/up")));
        QVERIFY(link(".", QStringLiteral("T/here")));
        QVERIFY(link("self", QStringLiteral("T/self")));
        QVERIFY(link("nowhere", QStringLiteral("T/dangling")));
        QVERIFY(link("../outside.txt", QStringLiteral("T/linked.txt")));
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("T/fifo"))).constData(), 0644), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("T/sub/.fifo"))).constData(), 0644), 0);

        QElapsedTimer timer;
        timer.start();
        ZipWriter zip;
        QVERIFY(zip.newZip(path(QStringLiteral("out.zip"))));
        zip.setPathPrefix(QStringLiteral("T"));
        QVERIFY2(zip.appendFolderTree(path(QStringLiteral("T"))), qPrintable(zip.lastErrorText()));
        const TaskPolling::Outcome outcome = writeArchive(zip);
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.errorText));
        QVERIFY(timer.elapsed() < 30000);

        const QStringList expected{QStringLiteral("T/a.txt"), QStringLiteral("T/linked.txt"),
                                   QStringLiteral("T/sub/c.txt")};
        QCOMPARE(listEntries(path(QStringLiteral("out.zip"))).keys(), expected);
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
