// What a user waits for when the preview packs a file list: the sending page itself, on the
// offscreen platform, from the press of "Podgląd pliku" to the status line "Plik jest gotowy
// do wysłania (…)" painted in the status memo, beside 7z writing a WinZip AES-256 archive of
// the same input at level 5, and beside our archive alone.
//
//   package_bench [--c MiB] [--folder DIR] [--runs N] [--inputs abcde] [--compare BENCH]
//
// (a) one file of 200 MiB, (b) 40 files of 5 MiB, added as 40 rows, (c) 20 files of 50 to
// 170 MiB, added as 20 rows, --c MiB in all (default 0: left out), (d) 20 000 files of 1 to
// 20 KiB in 100 folders, a third text, a third random, a third compressed, their folder
// added as one row, (e) one file of 1 byte. --inputs picks inputs (default abde). --runs
// takes the median of N runs of each program (default 1), the programs taking turns.
// --compare names another build of this benchmark (an earlier version of the program):
// its sending page runs beside, taking turns with the others, so that both meet the same
// load of the machine.
//
// Every measured run is a child process of its own, so its peak memory (VmHWM, from
// getrusage) and CPU time are its own. The window's child starts as the program does on a
// database that exists already, with the archive kept in the database (forced writes on, as
// the program keeps them; a second row turns them off to tell the engine's synchronous page
// writes from the rest), adds the rows as a drop does, shows the page and presses the
// button from the event loop. It reports: "ready", from the press to the paint of the
// status memo holding the line; "free", from the press until the preview has given the
// window back (the viewer looked up and started); and the longest time the window thread
// spent without running its event loop between the press and both of those, measured by a
// 2 ms timer on the window thread. The viewer is a stand-in that ends at once, registered
// for ZIP files in a desktop of the benchmark's own, found by the real xdg-mime: its own
// start is not what is measured.

#include "BenchSupport.h"
#include "model/AppState.h"
#include "package/PackTree.h"
#include "platform/Errors.h"
#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "shell/widgets/SendingPage.h"
#include "store/TDataModule1.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QWindow>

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

// Our archive alone, through the package build's own walk of a folder; the child's work.
int writeArchive(const QString& source, const QString& archive)
{
    ZipWriter zip;
    zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
    zip.setEncryptPassword(QString::fromLatin1(password));
    if (!zip.newZip(archive))
        return std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText())), 1;
    const QFileInfo info(source);
    bool added = true;
    if (info.isDir()) {
        const PackTree tree = collectPackTree(source);
        if (!tree.errorText.isEmpty())
            return std::fprintf(stderr, "%s\n", qPrintable(tree.errorText)), 1;
        zip.setPathPrefix(info.fileName());
        for (const PackTree::File& file : tree.files) {
            if (!(added = zip.appendOneFile(file.path, file.entryName)))
                break;
        }
    } else {
        added = zip.appendOneFile(source, info.fileName());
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

const QString readyLine = QStringLiteral("Plik jest gotowy do wysłania (");

// The window thread's clock during a preview: the press, the paint of the ready line, the
// preview's end, and the longest stretch without a turn of the event loop.
class PreviewClock : public QObject
{
public:
    explicit PreviewClock(QPlainTextEdit* memo) : m_memo(memo)
    {
        memo->viewport()->installEventFilter(this);
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(2);
        connect(&m_ticker, &QTimer::timeout, this, [this] { tick(); });
    }

    void press(QPushButton* button)
    {
        m_ticker.start();
        QTimer::singleShot(0, this, [this, button] {
            m_clock.start();
            m_pressed = true;
            button->click();
            m_freeNs = m_clock.nsecsElapsed();
            tick();
        });
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        limit.start(600000);
        m_loop.exec();
        m_ticker.stop();
    }

    double readySeconds() const { return m_readyNs / 1e9; }
    double freeSeconds() const { return m_freeNs / 1e9; }
    double gapToReadySeconds() const { return m_gapToReadyNs / 1e9; }
    double gapSeconds() const { return m_gapNs / 1e9; }
    bool done() const { return m_readyNs >= 0 && m_freeNs >= 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_pressed && m_readyNs < 0 &&
            m_memo->document()->lastBlock().text().startsWith(readyLine)) {
            m_readyNs = m_clock.nsecsElapsed();
            m_gapToReadyNs = std::max(m_gapNs, m_readyNs - m_lastNs);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tick()
    {
        if (!m_pressed)
            return;
        const qint64 now = m_clock.nsecsElapsed();
        m_gapNs = std::max(m_gapNs, now - m_lastNs);
        m_lastNs = now;
        if (done())
            m_loop.quit();
    }

    QPlainTextEdit* m_memo;
    QTimer m_ticker;
    QEventLoop m_loop;
    QElapsedTimer m_clock;
    bool m_pressed = false;
    qint64 m_lastNs = 0;
    qint64 m_gapNs = 0;
    qint64 m_gapToReadyNs = -1;
    qint64 m_readyNs = -1;
    qint64 m_freeNs = -1;
};

// The preview through the sending page on a database that exists already; the child's work.
// With rows set, each file of a source folder is a row of its own; otherwise the source is
// one row. Prints: ready, free, the longest gap up to ready and up to both, in seconds.
int measureWindow(int argc, char** argv, bool rows, const QString& source, const QString& archive,
                  const QString& database)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietLog log;
    TDataModule1 module(log);
    try {
        module.setDatabase(database);
        // The window works on a database it attached at start-up.
        module.ensureConnected();
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    AppState state;
    state.settings.g_file_save_to_db = true;
    state.package.g_current_password = QString::fromLatin1(password);
    StderrDialogs dialogs; // every message of the preview is a failure here
    bool ready = false;
    {
        SendingPage page(dialogs, state);
        page.setDataModule(&module);
        page.setDatabaseAvailable(true);
        page.resize(1100, 750);
        page.show();
        QElapsedTimer shown;
        shown.start();
        while (!(page.windowHandle() && page.windowHandle()->isExposed()) && shown.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        QStringList paths{source};
        if (rows) {
            paths.clear();
            for (const QString& name : QDir(source).entryList(QDir::Files, QDir::Name))
                paths << source + QLatin1Char('/') + name;
        }
        page.WMDropFiles(paths);
        page.findChild<QLineEdit*>(QStringLiteral("file_location_edt"))->setText(archive);
        auto* const memo = page.findChild<QPlainTextEdit*>(QStringLiteral("rMemoEx1"));
        auto* const preview = page.findChild<QPushButton*>(QStringLiteral("preview_btn"));
        if (!memo || !preview)
            return 1;
        // What the drop left for the event loop is done before the press.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        PreviewClock clock(memo);
        clock.press(preview);
        ready = clock.done() && state.package.g_file_is_ready;
        if (ready)
            std::printf("%.4f %.4f %.4f %.4f\n", clock.readySeconds(), clock.freeSeconds(), clock.gapToReadySeconds(),
                        clock.gapSeconds());
    }
    module.disconnectAll();
    return ready ? 0 : 1;
}

// An empty database as the program makes it, by a child of its own so that this process
// holds no engine.
bool makeEmptyDatabase(const QByteArray& self, const QString& path)
{
    QFile::remove(path);
    return runChild({self, "--empty-database", QFile::encodeName(path)}).ok;
}

// A desktop of the benchmark's own for xdg-mime and xdg-open, on their generic road: a
// viewer that ends at once is the default program for ZIP files.
bool makeDesktop(const QString& folder)
{
    const QString viewer = folder + QStringLiteral("/viewer");
    const QString dataHome = folder + QStringLiteral("/data");
    const QString configHome = folder + QStringLiteral("/config");
    if (!QDir().mkpath(dataHome + QStringLiteral("/applications")) || !QDir().mkpath(configHome))
        return false;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    if (!write(viewer, "#!/bin/sh\nexit 0\n") ||
        !QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !write(dataHome + QStringLiteral("/applications/velmora-bench-viewer.desktop"),
               "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + QFile::encodeName(viewer) +
                   " %f\nMimeType=application/zip;\n") ||
        !write(configHome + QStringLiteral("/mimeapps.list"),
               "[Default Applications]\napplication/zip=velmora-bench-viewer.desktop\n"))
        return false;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
    for (const char* name : {"KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "DESKTOP_SESSION",
                             "BROWSER", "XDG_SESSION_DESKTOP", "WAYLAND_DISPLAY"})
        qunsetenv(name);
    // The generic road opens nothing without a display; the offscreen platform uses none.
    qputenv("DISPLAY", ":velmora-bench");
    return true;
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

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

struct Run : ChildRun
{
    double archiveMiB = 0;
    // The window's figures, as its child measured them; -1 for the other programs.
    double ready = -1;
    double free = -1;
    double gapToReady = -1;
    double gap = -1;

    double waited() const { return ready >= 0 ? ready : seconds; }
};

// Runs a program, its standard output going to output.
Run runArchiver(const std::vector<QByteArray>& arguments, const QString& archive,
                const QByteArray& output = QByteArray("/dev/null"))
{
    QFile::remove(archive);
    Run run{runChild(arguments, output)};
    run.archiveMiB = QFileInfo(archive).size() / double(MiB);
    return run;
}

// The median by the time waited of each program's runs; the programs take turns, so that a
// spell of load on the machine does not fall on one of them alone.
std::vector<Run> medians(int runs, const std::vector<std::function<Run()>>& programs)
{
    std::vector<std::vector<Run>> all(programs.size());
    for (int i = 0; i < runs; ++i)
        for (size_t p = 0; p < programs.size(); ++p)
            all[p].push_back(programs[p]());
    std::vector<Run> result;
    for (std::vector<Run>& one : all) {
        std::sort(one.begin(), one.end(),
                  [](const Run& a, const Run& b) { return a.ok != b.ok ? a.ok : a.waited() < b.waited(); });
        result.push_back(one[one.size() / 2]);
    }
    return result;
}

void row(const char* input, const char* what, const Run& run, const Run& reference)
{
    if (!run.ok) {
        std::printf("| %s | %-32s | failed |||||||\n", input, what);
        return;
    }
    const auto figure = [](double value) { return value >= 0 ? QByteArray::number(value, 'f', 3) : QByteArray("—"); };
    std::printf("| %s | %-32s | %7.3f | %7s | %7s | %7s | %7.2f | %8.2f | %6.1f | %5.2f |\n", input, what, run.waited(),
                figure(run.free).constData(), figure(run.gapToReady).constData(), figure(run.gap).constData(),
                run.cpuSeconds, run.archiveMiB, run.peakMiB, reference.ok ? reference.seconds / run.waited() : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--write")
        return writeArchive(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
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
    if (argc == 6 && QByteArray(argv[1]) == "--window")
        return measureWindow(argc, argv, QByteArray(argv[2]) == "rows", QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    qint64 cMiB = 0;
    QString folder;
    int runs = 1;
    QString picked = QStringLiteral("abde");
    QByteArray compare;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--c") && i + 1 < args.size())
            cMiB = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--folder") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--inputs") && i + 1 < args.size())
            picked = args[++i];
        else if (args[i] == QLatin1String("--compare") && i + 1 < args.size())
            compare = QFile::encodeName(args[++i]);
        else {
            std::fprintf(stderr, "usage: package_bench [--c MiB] [--folder DIR] [--runs N] [--inputs abcde] "
                                 "[--compare BENCH]\n");
            return 2;
        }
    }
    if (cMiB == 0)
        picked.remove(QLatin1Char('c'));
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
        bool rows = false;         // each file of the folder a row of its own
    };
    std::vector<Input> inputs;
    inputs.push_back({"a", dir.filePath(QStringLiteral("dane mieszane.bin")), {200}});
    inputs.push_back({"b", dir.filePath(QStringLiteral("czterdzieści plików")), std::vector<qint64>(40, 5), true});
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
        inputs.push_back({"c", dir.filePath(QStringLiteral("duże pliki")), sizes, true});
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

    // The database the window records into, made once and copied empty for each run.
    const QString emptyDatabase = dir.filePath(QStringLiteral("PUSTA.FDB"));
    const QString database = dir.filePath(QStringLiteral("VELMORA.FDB"));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    if (!makeEmptyDatabase(self, emptyDatabase) || !makeDesktop(dir.filePath(QStringLiteral("pulpit")))) {
        std::fprintf(stderr, "cannot make the database or the desktop in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // The same database without forced writes, to tell the engine's synchronous page writes
    // from the rest of the wait; the program itself keeps them.
    const QString asyncDatabase = dir.filePath(QStringLiteral("PUSTA-ASYNC.FDB"));
    const bool haveAsync =
        QFile::copy(emptyDatabase, asyncDatabase) &&
        runChild({"gfix", "-user", "SYSDBA", "-write", "async", QFile::encodeName(asyncDatabase)}, "/dev/null").ok;

    const QByteArray sevenZipPassword = QByteArray("-p") + password;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("\n%u cores; median of %d run(s) each, by the time waited; load average at the start %s\n\n", cores,
                runs, loadAverage().constData());
    std::printf("| in | program | ready s | free s | gap to ready s | gap s | CPU s | archive MiB | peak MiB | "
                "7z's time ÷ this |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Input& input : inputs) {
        const QByteArray source = QFile::encodeName(input.path);
        const QString archive = dir.filePath(QStringLiteral("out.zip"));
        const QByteArray out = QFile::encodeName(archive);
        const QByteArray figures = QFile::encodeName(dir.filePath(QStringLiteral("czas.txt")));
        // Each preview's archive has a name of its own: the viewer's xdg-open, which nobody
        // waits for, may still be looking at it when the next run starts.
        QStringList previewed;
        const auto window = [&](const QString& empty, const QByteArray& program) {
            QFile::remove(database);
            QFile::copy(empty, database);
            previewed << dir.filePath(QStringLiteral("podgląd %1.zip").arg(previewed.size()));
            Run run = runArchiver({program, "--window", input.rows ? "rows" : "one", source,
                                   QFile::encodeName(previewed.last()), QFile::encodeName(database)},
                                  previewed.last(), figures);
            QFile file(QFile::decodeName(figures));
            const QList<QByteArray> values =
                file.open(QIODevice::ReadOnly) ? file.readAll().simplified().split(' ') : QList<QByteArray>();
            if (values.size() == 4) {
                run.ready = values[0].toDouble();
                run.free = values[1].toDouble();
                run.gapToReady = values[2].toDouble();
                run.gap = values[3].toDouble();
            } else {
                run.ok = false;
            }
            return run;
        };

        const std::vector<Run> results = medians(
            runs, {[&] {
                       return runArchiver({"7z", "a", "-tzip", "-mem=AES256", "-mx=5", sevenZipPassword, out, source},
                                          archive);
                   },
                   [&] {
                       return runArchiver({self, "--write", source, out}, archive);
                   },
                   [&] { return window(emptyDatabase, self); },
                   [&] { return haveAsync ? window(asyncDatabase, self) : Run(); },
                   [&] { return compare.isEmpty() ? Run() : window(emptyDatabase, compare); }});
        QFile::remove(archive);
        QThread::sleep(1);
        for (const QString& path : std::as_const(previewed))
            QFile::remove(path);
        const Run& sevenZip = results[0];
        row(input.name, "7z a -tzip -mem=AES256 -mx=5", sevenZip, sevenZip);
        row(input.name, "Velmora, the archive alone", results[1], sevenZip);
        row(input.name, "Velmora, the sending page", results[2], sevenZip);
        if (haveAsync)
            row(input.name, "  the same, no forced writes", results[3], sevenZip);
        if (!compare.isEmpty())
            row(input.name, "the sending page, compared build", results[4], sevenZip);
        if (sevenZip.ok && results[2].ok)
            std::printf("| %s | %.1f MiB: the page %.2f× 7z's speed, %+.3f s; its archive %.4f× 7z's size; "
                        "load average %s |||||||||\n",
                        input.name, treeSize(input.path) / double(MiB), sevenZip.seconds / results[2].ready,
                        results[2].ready - sevenZip.seconds, results[2].archiveMiB / sevenZip.archiveMiB,
                        loadAverage().constData());
    }
    return 0;
}
