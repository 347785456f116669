// Packs mixed data (text-like lines, random and compressed blocks) and prints, for each
// input, our archive's time, throughput, size and peak memory with and without encryption,
// beside 7z writing a WinZip AES-256 archive of the same input at level 5 and pigz -6
// (a gzip of the same bytes on all cores, the machine's deflate limit), and the window's
// path: the package build with its record, the archive kept in the database, into a
// database that exists already, as a click on the preview runs it.
//
//   package_bench [--c MiB] [--folder DIR] [--runs N] [--inputs abcde]
//
// (a) one file of 200 MiB, (b) 40 files of 5 MiB, (c) 20 files of 50 to 170 MiB, 2048 MiB
// in all, (d) 20 000 files of 1 to 20 KiB in 100 folders, a third text, a third random,
// a third compressed, (e) one file of 1 byte; --c scales (c) to that many MiB, --c 0 leaves
// it out, --inputs picks inputs. --runs takes the median of N runs of each program
// (default 1), the programs taking turns. Every measured run is a child process of its
// own, so its peak memory (VmHWM, from getrusage) is its own. The window's path is timed
// inside its child from the build's start to its end ("path s"); its other columns are
// the child's, which also opens the database.

#include "BenchSupport.h"
#include "model/AppState.h"
#include "package/PackTree.h"
#include "package/PackageBuilder.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/KitTask.h"
#include "platform/StatusReport.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "store/FilesTable.h"
#include "store/TDataModule1.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

const char* const password = "Bench-Password-123";
constexpr qint64 MiB = 1 << 20;

// Text as documents hold it: words drawn from a vocabulary by Zipf's law, in lines of
// varied length with numbers and punctuation; deflate brings it to about a third.
class TextSource
{
public:
    TextSource()
    {
        std::mt19937_64 random(20261212);
        static const char* const syllables[] = {
            "ra",  "po",  "rt",  "kwa", "rtal",  "ny",    "ze",  "sta", "wie",  "nie",  "prze", "gląd",
            "umo", "wa",  "fak", "tu",  "ra",    "sprze", "daż", "zam", "ówie", "nia",  "kli",  "ent",
            "dos", "taw", "ca",  "ma",  "gazyn", "sto",   "ku",  "ce",  "na",   "ilo",  "ść",   "war",
            "to",  "ść",  "pła", "tno", "ści",   "ter",   "min", "dzi", "ał",   "spół", "ka"};
        const size_t count = sizeof syllables / sizeof *syllables;
        for (int i = 0; i < 6000; ++i) {
            QByteArray word;
            const int parts = 1 + int(random() % 4);
            for (int p = 0; p < parts; ++p)
                word += syllables[random() % count];
            m_words.push_back(word);
        }
        double sum = 0;
        for (size_t i = 0; i < m_words.size(); ++i) {
            sum += 1.0 / std::pow(double(i + 1), 1.05);
            m_cumulative.push_back(sum);
        }
        for (double& c : m_cumulative)
            c /= sum;
    }

    // A pool of text to cut blocks from, in lines that seldom repeat.
    QByteArray pool(qint64 size) const
    {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> uniform(0, 1);
        QByteArray text;
        text.reserve(size + 256);
        while (text.size() < size) {
            const int words = 4 + int(random() % 14);
            for (int w = 0; w < words; ++w) {
                const size_t index =
                    std::lower_bound(m_cumulative.begin(), m_cumulative.end(), uniform(random)) - m_cumulative.begin();
                QByteArray word = m_words[std::min(index, m_words.size() - 1)];
                if (w == 0)
                    word[0] = char(std::toupper(word[0]));
                text += word;
                const unsigned r = random() % 20;
                if (r == 0)
                    text += ", ";
                else if (r == 1)
                    text += ' ' + QByteArray::number(qulonglong(random() % 100000)) + ' ';
                else if (w + 1 < words)
                    text += ' ';
            }
            text += random() % 3 == 0 ? ".\n" : ". ";
        }
        text.truncate(size);
        return text;
    }

private:
    std::vector<QByteArray> m_words;
    std::vector<double> m_cumulative;
};

// Alternating blocks of 1 MiB: text cut from the pool at a random place, then random bytes.
bool makeFile(const QString& path, qint64 size, quint64 seed, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(MiB, '\0');
    quint64 state = seed * 0x9E3779B97F4A7C15ull | 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int n = int(seed % 2);
    for (qint64 written = 0; written < size; written += block.size(), ++n) {
        if (n % 2 == 0) {
            const qint64 from = qint64(next() % quint64(text.size() - MiB));
            std::memcpy(block.data(), text.constData() + from, MiB);
        } else {
            auto* words = reinterpret_cast<quint64*>(block.data());
            for (qsizetype i = 0; i < block.size() / 8; ++i)
                words[i] = next();
        }
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// 20 000 small files of 1 to 20 KiB in 100 folders: text, random and compressed in turn.
bool makeSmallFiles(const QString& folder, const QByteArray& text)
{
    std::mt19937_64 random(1234);
    quint64 state = 0x2545F4914F6CDD1Dull;
    QByteArray block;
    for (int f = 0; f < 100; ++f) {
        const QString sub = folder + QStringLiteral("/folder %1").arg(f, 3, 10, QLatin1Char('0'));
        if (!QDir().mkpath(sub))
            return false;
        for (int i = 0; i < 200; ++i) {
            const qint64 size = 1024 + qint64(random() % (19 * 1024 + 1));
            switch (i % 3) {
            case 0:
                block = text.mid(qsizetype(random() % quint64(text.size() - size)), size);
                break;
            case 1:
                block.resize(size + 8);
                fillRandom(block, state);
                block.truncate(size);
                break;
            default: {
                const qsizetype from = qsizetype(random() % quint64(text.size() - 4 * size));
                block = qCompress(text.mid(from, 4 * size), 9);
                while (block.size() < size)
                    block += block;
                block.truncate(size);
            }
            }
            QFile file(sub + QStringLiteral("/plik %1.dat").arg(i, 3, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
                return false;
        }
    }
    return true;
}

// Writes our archive of a file or a folder tree, as the package build does; the child's work.
int writeArchive(bool encrypt, const QString& source, const QString& archive)
{
    ZipWriter zip;
    if (encrypt) {
        zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
        zip.setEncryptPassword(QString::fromLatin1(password));
    }
    if (!zip.newZip(archive))
        return std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText())), 1;
    const QFileInfo info(source);
    bool added = true;
    if (info.isDir()) {
        // The build's own walk: the folder's files one by one under the folder's name.
        const PackTree tree = collectPackTree(source);
        if (!tree.errorText.isEmpty())
            return std::fprintf(stderr, "%s\n", qPrintable(tree.errorText)), 1;
        zip.setPathPrefix(info.fileName());
        for (const PackTree::File& file : tree.files) {
            if (!(added = zip.appendOneFile(file.path, file.entryName)))
                break;
        }
    } else {
        added = zip.appendOneFile(source);
    }
    if (!added)
        return std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText())), 1;
    auto task = zip.writeZipAndCloseAsync();
    if (!task || !task->Run())
        return 1;
    const TaskPolling::Outcome outcome = TaskPolling::wait(*task);
    if (!outcome.succeeded())
        return std::fprintf(stderr, "%s\n", qPrintable(outcome.errorText)), 1;
    return 0;
}

class QuietReport : public StatusReport
{
public:
    void addStatusLine(const QString&) override {}
    void setProgress(int) override {}
    void setMarquee(bool) override {}
};

// The file list of the measured input: a folder as one entry, or the one file.
FileList fileListOf(const QString& source)
{
    FileList list;
    const QFileInfo info(source);
    if (info.isDir())
        list.rows << FileListRow::folderEntry(info.fileName(), source);
    else
        list.rows << FileListRow::fileRow(info.fileName(), QStringLiteral("Dane"), info.size(), source, -1);
    return list;
}

// The package build with its record, the archive kept in the database; the child's work.
int buildAndRecord(const QString& source, const QString& archive, const QString& database)
{
    QuietLog log;
    TDataModule1 module(log);
    try {
        module.createdatabase(database);
        AppState state;
        state.settings.g_file_save_to_db = true;
        state.package.g_current_password = QString::fromLatin1(password);
        const FileList list = fileListOf(source);
        StderrDialogs dialogs; // every message of the build is a failure here
        QuietReport report;
        PackageSession session(state.package, dialogs, report);
        FilesTable files(module);
        if (!session.build(state.settings, files, PackageSource{list, archive, 1920}, false))
            return 1;
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    module.disconnectAll();
    return 0;
}

// The window's path into an existing database: the build and its record, timed alone and
// written to standard output; the child's work.
int buildIntoDatabase(const QString& source, const QString& archive, const QString& database)
{
    QuietLog log;
    TDataModule1 module(log);
    try {
        module.setDatabase(database);
        // The window works on a database it attached at start-up.
        module.ensureConnected();
        AppState state;
        state.settings.g_file_save_to_db = true;
        state.package.g_current_password = QString::fromLatin1(password);
        const FileList list = fileListOf(source);
        StderrDialogs dialogs;
        QuietReport report;
        PackageSession session(state.package, dialogs, report);
        FilesTable files(module);
        QElapsedTimer timer;
        timer.start();
        if (!session.build(state.settings, files, PackageSource{list, archive, 1920}, false))
            return 1;
        std::printf("%.4f\n", timer.nsecsElapsed() / 1e9);
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    module.disconnectAll();
    return 0;
}

// An empty database as the program makes it, by a child of its own so that this process
// holds no engine.
bool makeEmptyDatabase(const QByteArray& self, const QString& path)
{
    QFile::remove(path);
    return runChild({self, "--empty-database", QFile::encodeName(path)}).ok;
}

qint64 treeSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return info.size();
    qint64 size = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        size += it.fileInfo().size();
    }
    return size;
}

struct Run : ChildRun
{
    double archiveMiB = 0;
    double pathSeconds = -1; // the window's path as its child timed it
};

// Runs a program, its standard output going to the archive (pigz), to output or nowhere.
Run runArchiver(const std::vector<QByteArray>& arguments, const QString& archive, bool stdoutToArchive = false,
                const QByteArray& output = QByteArray("/dev/null"))
{
    QFile::remove(archive);
    Run run{runChild(arguments, stdoutToArchive ? QFile::encodeName(archive) : output)};
    run.archiveMiB = QFileInfo(archive).size() / double(MiB);
    return run;
}

// The median by time of each program's runs; the programs take turns, so that a spell of
// load on the machine does not fall on one of them alone.
std::vector<Run> medians(int runs, const std::vector<std::function<Run()>>& programs)
{
    std::vector<std::vector<Run>> all(programs.size());
    for (int i = 0; i < runs; ++i)
        for (size_t p = 0; p < programs.size(); ++p)
            all[p].push_back(programs[p]());
    std::vector<Run> result;
    for (std::vector<Run>& one : all) {
        std::sort(one.begin(), one.end(),
                  [](const Run& a, const Run& b) { return a.ok != b.ok ? a.ok : a.seconds < b.seconds; });
        result.push_back(one[one.size() / 2]);
    }
    return result;
}

void row(const char* input, const char* what, const Run& run, double inputMiB, const Run& reference)
{
    if (!run.ok) {
        std::printf("| %s | %-34s | failed |\n", input, what);
        return;
    }
    const double seconds = run.pathSeconds >= 0 ? run.pathSeconds : run.seconds;
    std::printf("| %s | %-34s | %8.3f | %7.1f | %8.2f | %8.2f (%5.1f%%) | %6.1f | %5.2f |\n", input, what, seconds,
                inputMiB / seconds, run.cpuSeconds, run.archiveMiB, 100.0 * run.archiveMiB / inputMiB, run.peakMiB,
                reference.ok ? seconds / reference.seconds : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--write")
        return writeArchive(QByteArray(argv[2]) == "aes", QString::fromLocal8Bit(argv[3]),
                            QString::fromLocal8Bit(argv[4]));
    if (argc == 3 && QByteArray(argv[1]) == "--empty-database") {
        QCoreApplication app(argc, argv);
        QuietLog log;
        TDataModule1 module(log);
        try {
            module.createdatabase(QString::fromLocal8Bit(argv[2]));
        } catch (const PlatformError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.text()));
            return 1;
        }
        module.disconnectAll();
        return 0;
    }
    if (argc == 5 && QByteArray(argv[1]) == "--window") {
        QCoreApplication app(argc, argv);
        return buildIntoDatabase(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 QString::fromLocal8Bit(argv[4]));
    }
    if (argc == 5 && QByteArray(argv[1]) == "--record") {
        QCoreApplication app(argc, argv);
        return buildAndRecord(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    qint64 cMiB = 2048;
    QString folder;
    int runs = 1;
    QString picked = QStringLiteral("abcde");
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--c") && i + 1 < args.size())
            cMiB = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--folder") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--inputs") && i + 1 < args.size())
            picked = args[++i];
        else {
            std::fprintf(stderr, "usage: package_bench [--c MiB] [--folder DIR] [--runs N] [--inputs abcde]\n");
            return 2;
        }
    }
    QTemporaryDir dir(folder.isEmpty() ? QString() : folder + QStringLiteral("/package_bench-XXXXXX"));
    if (!dir.isValid() || (cMiB != 0 && cMiB < 200)) {
        std::fprintf(stderr, "cannot make a folder for the input, or --c below 200\n");
        return 2;
    }

    struct Input
    {
        const char* name;
        QString path;
        std::vector<qint64> sizes; // MiB
    };
    std::vector<Input> inputs;
    inputs.push_back({"a", dir.filePath(QStringLiteral("dane mieszane.bin")), {200}});
    inputs.push_back({"b", dir.filePath(QStringLiteral("czterdzieści plików")), std::vector<qint64>(40, 5)});
    if (cMiB > 0) {
        // 20 sizes from 50 to 170 MiB in pairs about the mean, so that they add up to cMiB.
        std::vector<qint64> sizes(20, cMiB / 20);
        sizes[0] += cMiB % 20;
        std::mt19937 random(3);
        const qint64 mean = cMiB / 20;
        const qint64 spread = std::min<qint64>(mean - 50 * mean / 102, 170 * mean / 102 - mean);
        for (int i = 0; i < 10; ++i) {
            const qint64 d = qint64(random() % quint64(spread + 1));
            sizes[i] += d;
            sizes[19 - i] -= d;
        }
        inputs.push_back({"c", dir.filePath(QStringLiteral("duże pliki")), sizes});
    }
    inputs.push_back({"d", dir.filePath(QStringLiteral("małe pliki")), {}});
    inputs.push_back({"e", dir.filePath(QStringLiteral("jeden bajt.txt")), {}});
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(),
                                [&picked](const Input& input) { return !picked.contains(QLatin1String(input.name)); }),
                 inputs.end());

    std::printf("Making the input in %s ...\n", qPrintable(dir.path()));
    QByteArray text = TextSource().pool(64 * MiB);
    for (Input& input : inputs) {
        bool made = true;
        if (input.name == QByteArray("d")) {
            made = makeSmallFiles(input.path, text);
        } else if (input.name == QByteArray("e")) {
            QFile file(input.path);
            made = file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
        } else if (input.sizes.size() == 1) {
            made = makeFile(input.path, input.sizes[0] * MiB, 1, text);
        } else {
            QDir().mkpath(input.path);
            for (size_t i = 0; made && i < input.sizes.size(); ++i)
                made = makeFile(input.path + QStringLiteral("/plik %1.dat").arg(i, 2, 10, QLatin1Char('0')),
                                input.sizes[i] * MiB, quint64(i + 2) * 7919, text);
        }
        if (!made) {
            std::fprintf(stderr, "cannot write the input in %s\n", qPrintable(dir.path()));
            return 1;
        }
    }
    text = QByteArray();

    // The database the window's path records into, made once and copied empty for each run.
    const QString emptyDatabase = dir.filePath(QStringLiteral("PUSTA.FDB"));
    const QString database = dir.filePath(QStringLiteral("VELMORA.FDB"));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    if (!makeEmptyDatabase(self, emptyDatabase)) {
        std::fprintf(stderr, "cannot make the database in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // The same database without forced writes, to tell the engine's synchronous page writes
    // from the rest of the path; the program itself keeps them.
    const QString asyncDatabase = dir.filePath(QStringLiteral("PUSTA-ASYNC.FDB"));
    const bool haveAsync =
        QFile::copy(emptyDatabase, asyncDatabase) &&
        runChild({"gfix", "-user", "SYSDBA", "-write", "async", QFile::encodeName(asyncDatabase)}, "/dev/null").ok;

    const QByteArray sevenZipPassword = QByteArray("-p") + password;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("\n%u cores; median of %d run(s) each; time ratio: the run's time / 7z's time\n\n", cores, runs);
    std::printf("| in | program | s | MiB/s | CPU s | archive MiB (%% of input) | peak MiB | time ÷ 7z's |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Input& input : inputs) {
        const double inputMiB = treeSize(input.path) / double(MiB);
        const QByteArray source = QFile::encodeName(input.path);
        const QString archive = dir.filePath(QStringLiteral("out.zip"));
        const QByteArray out = QFile::encodeName(archive);

        // pigz takes the files of a flat input; 20 000 small files are not its kind of work.
        std::vector<QByteArray> files;
        if (!QFileInfo(input.path).isDir()) {
            files.push_back(source);
        } else if (input.name != QByteArray("d")) {
            for (const QString& name : QDir(input.path).entryList(QDir::Files, QDir::Name))
                files.push_back(QFile::encodeName(input.path + QLatin1Char('/') + name));
        }
        std::vector<QByteArray> pigz{"pigz", "-6", "-c"};
        pigz.insert(pigz.end(), files.begin(), files.end());
        const QByteArray pathTime = QFile::encodeName(dir.filePath(QStringLiteral("czas.txt")));
        const auto windowPath = [&](const QString& empty) {
            QFile::remove(database);
            QFile::copy(empty, database);
            Run run =
                runArchiver({self, "--window", source, out, QFile::encodeName(database)}, archive, false, pathTime);
            QFile file(QFile::decodeName(pathTime));
            if (run.ok && file.open(QIODevice::ReadOnly))
                run.pathSeconds = file.readAll().trimmed().toDouble();
            return run;
        };

        const std::vector<Run> results = medians(
            runs,
            {[&] {
                 return runArchiver({"7z", "a", "-tzip", "-mem=AES256", "-mx=5", sevenZipPassword, out, source},
                                    archive);
             },
             [&] {
                 return runArchiver({self, "--write", "aes", source, out}, archive);
             },
             [&] {
                 return runArchiver({self, "--write", "plain", source, out}, archive);
             },
             [&] { return files.empty() ? Run() : runArchiver(pigz, archive, true); },
             [&] { return windowPath(emptyDatabase); }, [&] { return haveAsync ? windowPath(asyncDatabase) : Run(); }});
        const Run& sevenZip = results[0];
        const Run& ours = results[1];
        const Run& plain = results[2];
        const Run& gzip = results[3];
        const Run& window = results[4];
        QFile::remove(archive);

        row(input.name, "7z a -tzip -mem=AES256 -mx=5", sevenZip, inputMiB, sevenZip);
        row(input.name, "Velmora, AES-256", ours, inputMiB, sevenZip);
        row(input.name, "Velmora, no encryption", plain, inputMiB, sevenZip);
        if (!files.empty())
            row(input.name, "pigz -6 (gzip, not a ZIP)", gzip, inputMiB, sevenZip);
        row(input.name, "Velmora, window's path (path s)", window, inputMiB, sevenZip);
        if (haveAsync)
            row(input.name, "  the same, no forced writes", results[5], inputMiB, sevenZip);
        if (ours.ok && plain.ok && sevenZip.ok && window.ok)
            std::printf("| %s | %.1f MiB: archive %.2f× 7z's speed, window's path %.2f×, %.3f× its size; "
                        "encryption %+.1f%% time; the record adds %+.1f%% to the archive's time ||||||||\n",
                        input.name, inputMiB, sevenZip.seconds / ours.seconds, sevenZip.seconds / window.pathSeconds,
                        ours.archiveMiB / sevenZip.archiveMiB, 100.0 * (ours.seconds / plain.seconds - 1),
                        100.0 * (window.pathSeconds / ours.seconds - 1));
    }

    // The whole package build of the largest input as the send runs it: the archive, then
    // its FILES row with the archive kept in the database, streamed from the file.
    const Input& largest = *std::max_element(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
        return treeSize(a.path) < treeSize(b.path);
    });
    const QString packaged = dir.filePath(QStringLiteral("paczka.zip"));
    QFile::remove(database);
    const Run record = runArchiver(
        {self, "--record", QFile::encodeName(largest.path), QFile::encodeName(packaged), QFile::encodeName(database)},
        packaged);
    if (record.ok)
        std::printf("\nPackage build of input %s with its record, archive kept in the database: %.2f s, "
                    "peak %.1f MiB, database %.1f MiB\n",
                    largest.name, record.seconds, record.peakMiB, QFileInfo(database).size() / 1048576.0);
    else
        std::printf("\nPackage build of input %s with its record failed\n", largest.name);
    return 0;
}
