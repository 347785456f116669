// The archive page on a large archive, through the page itself on the offscreen platform:
// how long the window thread is held (gaps between the ticks of a timer on it) while the
// page is entered, left and searched, how long each search takes, how soon the first
// search is answered, and how much memory the page needs.
//
//   archive_bench [shipments ...] [--lists lean|long|both] [--folder folder] [--keep]
//
//   default: 100000, both kinds of file list
//
// For each count a child process fills a new database with that many shipments (1 to 3
// recipients each, 0 to 2 password recipients, the package bytes not kept, the e-mails as
// the send records them; "lean" packages list 1 to 3 source paths, "long" ones about
// 1.4 KB of them), and further children open the page on it:
// - "main": entering the page, a search at once, leaving at once, entering again with the
//   search in force, then, once the first search is answered, four searches (finding one
//   package, 33 of the oldest, 111, and half of them) five times each, leaving, and the
//   end of the program (the page and the data module destroyed, as the program ends);
// - "early": entering, leaving about three seconds later, and the end of the program at
//   once, while the texts may still be read.
// Times are wall clock and the process's CPU time; the searches' are medians. The peak
// (VmHWM) is the child's; the growth is its peak over that of the same run on an empty
// archive. With --keep the databases stay in the folder and are used again.

#include "BenchSupport.h"
#include "delivery/widgets/ArchivePage.h"
#include "model/FileList.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "store/ImageListStream.h"
#include "store/ListViewStream.h"
#include "store/TDataModule1.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int repeats = 5;

// A package's file list of `files` entries with their pictures, as the build stores it.
std::pair<QByteArray, QByteArray> listStreams(int files)
{
    FileList list;
    for (int i = 0; i < files; ++i) {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(QColor::fromHsv(40 * i, 200, 220));
        const int index = list.images.add(picture);
        const QString name = QStringLiteral("dokument_%1.pdf").arg(i + 1);
        list.rows << FileListRow::fileRow(name, QStringLiteral("Dokument PDF"), 250000 + i,
                                          QStringLiteral("/home/ala/Dokumenty/") + name, index);
    }
    return {LVSaveToStream(list), ImagelistSaveImages(list.images, 1920)};
}

// Package i: files i % 3 + 1, recipients (i + 1) % 3 + 1, password recipients i % 3. The
// even packages were built from the Documents folder, the odd ones from the Desktop, which
// is what the search for half finds; the 33 oldest from a folder of their own, and every
// 901st (111 of 100 000) holds a yearly invoice. Long lists repeat the package's paths
// under sub-folders of its own until they are about 1.4 KB.
const char* const fillBlock = R"SQL(
EXECUTE BLOCK (FIRST_I INTEGER = ?, LAST_I INTEGER = ?, LV1 BLOB SUB_TYPE 0 = ?, IM1 BLOB SUB_TYPE 0 = ?,
               LV2 BLOB SUB_TYPE 0 = ?, IM2 BLOB SUB_TYPE 0 = ?, LV3 BLOB SUB_TYPE 0 = ?, IM3 BLOB SUB_TYPE 0 = ?,
               BODY_TEXT VARCHAR(2000) CHARACTER SET UTF8 = ?,
               SUBJECT_TEXT VARCHAR(100) CHARACTER SET UTF8 = ?,
               SMS_TEXT VARCHAR(100) CHARACTER SET UTF8 = ?,
               LONG_LISTS INTEGER = ?)
AS
DECLARE I INTEGER;
DECLARE F INTEGER;
DECLARE K INTEGER;
DECLARE FOLDER VARCHAR(60);
DECLARE LIST VARCHAR(4000);
DECLARE PART VARCHAR(400);
DECLARE WHEN_SENT TIMESTAMP;
BEGIN
  I = FIRST_I;
  WHILE (I < LAST_I) DO BEGIN
    FOLDER = IIF(I < 33, '/home/ala/Archiwum_2019/', IIF(MOD(I, 2) = 0, '/home/ala/Dokumenty/', '/home/ala/Pulpit/'));
    WHEN_SENT = DATEADD(I * 5 MINUTE TO TIMESTAMP '2024-01-01 08:00:00');
    PART = :FOLDER || 'dokument_1.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10)
           || IIF(MOD(:I, 3) > 0, :FOLDER || 'dokument_2.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10), '')
           || IIF(MOD(:I, 3) > 1, :FOLDER || 'dokument_3.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10), '')
           || IIF(MOD(:I, 901) = 7, :FOLDER || 'faktura_roczna.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10), '');
    LIST = PART;
    K = 0;
    WHILE (LONG_LISTS = 1 AND CHAR_LENGTH(LIST) < 1400) DO BEGIN
      LIST = LIST || :FOLDER || 'sprawa_' || :I || '/zalacznik_' || K || '_'
             || SUBSTRING('umowaanekspismowniosekfakturaprotokolzestawienie' FROM MOD(:I * 7 + K * 3, 40) + 1 FOR 8)
             || IIF(MOD(K, 3) = 0, '.pdf', IIF(MOD(K, 3) = 1, '.docx', '.xlsx')) || ASCII_CHAR(13) || ASCII_CHAR(10);
      K = K + 1;
    END
    INSERT INTO FILES (NAME, SOURCE_FILE, "SIZE", INSERT_DATE, SHA1, FILE_CONTENT, "PASSWORD", LISTVIEW_STREAM,
                       LISTVIEW_IMAGES)
    VALUES ('velmora_' || :I || '.zip', '/tmp/velmora_' || :I || '.zip', 250000 + :I, :WHEN_SENT,
            'a94a8fe5ccb19ba61c4c0873d391e987982fbbd3', :LIST,
            'b7Jx0mYVqk3Hn2Qy6W1Zr8Lc5Tg9Pa4Sd0Fe3Kh2Mj=',
            DECODE(MOD(:I, 3), 0, :LV1, 1, :LV2, :LV3), DECODE(MOD(:I, 3), 0, :IM1, 1, :IM2, :IM3))
    RETURNING ID INTO :F;
    K = 0;
    WHILE (K <= MOD(I + 1, 3)) DO BEGIN
      INSERT INTO EMAILS (MAIL_ADDRESS, SEND_DATE, BODY, SUBJECT, FILE_ID, MAIL_METHOD)
      VALUES ('odbiorca' || :I || '_' || :K || '@example.com', :WHEN_SENT, :BODY_TEXT,
              :SUBJECT_TEXT || :I || '.zip', :F, 3);
      K = K + 1;
    END
    K = 0;
    WHILE (K < MOD(I, 3)) DO BEGIN
      INSERT INTO SMSES (PHONE_NUMBER, "MESSAGE", FILE_ID, SEND_DATE, SMS_METHOD, API_RESPONSE)
      VALUES ('+4860' || LPAD(:I, 7, '0') || :K, :SMS_TEXT || :I || '.zip: b7Jx0mYVqk3H', :F,
              :WHEN_SENT, 2, '{"status":"OK"}');
      K = K + 1;
    END
    I = I + 1;
  END
END
)SQL";

int fill(const QString& database, int shipments, bool longLists)
{
    QuietLog log;
    TDataModule1 module(log);
    try {
        module.createdatabase(database);
        const auto [lv1, im1] = listStreams(1);
        const auto [lv2, im2] = listStreams(2);
        const auto [lv3, im3] = listStreams(3);
        const QString body = QStringLiteral("Dzień dobry,\r\n\r\nw załączniku przesyłam plik zaszyfrowany programem "
                                            "Velmora. Hasło do pliku otrzymają osobno: {numer_telefonu}.\r\n\r\n"
                                            "Zawartość pliku:\r\ndokument_1.pdf\r\ndokument_2.pdf\r\n\r\n"
                                            "Pozdrawiam\r\nAla Kowalska\r\n")
                                 .repeated(2);
        module.startWriteTransaction();
        QSqlQuery query(module.default_write_trans());
        if (!query.prepare(QString::fromLatin1(fillBlock)))
            throw PlatformError(query.lastError().text());
        constexpr int chunk = 5000;
        for (int first = 0; first < shipments; first += chunk) {
            const QVariantList values{first,
                                      std::min(first + chunk, shipments),
                                      lv1,
                                      im1,
                                      lv2,
                                      im2,
                                      lv3,
                                      im3,
                                      body,
                                      QStringLiteral("Przesyłka velmora_"),
                                      QStringLiteral("Hasło do pliku velmora_"),
                                      longLists ? 1 : 0};
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i).typeId() == QMetaType::QString
                                       ? TDataModule1::bindableText(values.at(i).toString())
                                       : values.at(i));
            if (!query.exec())
                throw PlatformError(query.lastError().text());
        }
        module.commitWriteTransaction();
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    return 0;
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The machine's load averages over 1, 5 and 15 minutes.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).split(QLatin1Char(' ')).mid(0, 3).join(QLatin1Char(' '));
}

long vmHwmKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The longest time between two ticks of a timer on the window thread since the last
// restart(): how long the window could not answer.
class GapMeter : public QObject
{
public:
    GapMeter()
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
        m_last.start();
    }
    void restart()
    {
        tick();
        m_longest = 0;
    }
    double longest()
    {
        tick();
        return m_longest / 1e9;
    }

private:
    void tick()
    {
        m_longest = std::max(m_longest, m_last.nsecsElapsed());
        m_last.start();
    }
    QTimer m_timer;
    QElapsedTimer m_last;
    qint64 m_longest = 0;
};

// Runs the event loop for the time given.
void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The child's measurement: prints "name value" lines, seconds unless said.
int measure(int argc, char** argv, const QString& database, const QString& one, const QString& scenario)
{
    QApplication app(argc, argv);
    auto* module = new TDataModule1(*new QuietLog);
    module->setDatabase(database);
    try {
        module->ensureConnected();
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    StderrDialogs dialogs;
    auto* page = new ArchivePage(dialogs);
    page->setDataModule(module);
    page->resize(1200, 800);
    auto* grid = page->findChild<QTableView*>(QStringLiteral("rDBGrid1"));
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    if (!grid || !edit)
        return 1;
    GapMeter gaps;
    runFor(50);
    const auto print = [](const char* name, double value) { std::printf("%s %.4f\n", name, value); };
    int shown = 0;
    QObject::connect(page, &ArchivePage::listShown, page, [&shown] { ++shown; });
    // Waits, with the window alive, until the page has shown as many lists as asked for.
    const auto waitShown = [&shown](int count) {
        QElapsedTimer waited;
        waited.start();
        while (shown < count && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return shown >= count;
    };
    // The main window enters the page as its tab becomes current: the page shows, then
    // reads its list.
    const auto enter = [&] {
        gaps.restart();
        QTimer::singleShot(0, page, [page] {
            page->show();
            page->reopen();
        });
        runFor(300);
        return gaps.longest();
    };
    const auto leave = [&] {
        gaps.restart();
        QTimer::singleShot(0, page, [page] { page->hide(); });
        runFor(300);
        return gaps.longest();
    };
    const auto search = [&](const QString& text, double* wall, double* cpu) {
        edit->setText(text);
        const int before = shown;
        gaps.restart();
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuSeconds();
        QTimer::singleShot(0, page, [page] { page->PNGSpeedButton2Click(); });
        waitShown(before + 1);
        // What the grid does with the rows before the user sees them.
        QCoreApplication::processEvents();
        if (wall)
            *wall = timer.nsecsElapsed() / 1e9;
        if (cpu)
            *cpu = cpuSeconds() - cpuStart;
        return gaps.longest();
    };
    // The program's end as Application does it, the window thread held throughout.
    const auto end = [&] {
        QElapsedTimer timer;
        timer.start();
        module->disconnectAll();
        delete page;
        delete module;
        return timer.nsecsElapsed() / 1e9;
    };

    if (scenario == QLatin1String("early")) {
        print("enter_gap", enter());
        runFor(2700);
        print("leave_later_gap", leave());
        print("end", end());
        std::printf("peak_kib %ld\n", vmHwmKiB());
        return 0;
    }

    const double started = cpuSeconds();
    QElapsedTimer sinceEntry;
    sinceEntry.start();
    print("enter_gap", enter());
    double wall = 0;
    print("search_at_once_gap", search(one, nullptr, nullptr));
    print("leave_at_once_gap", leave());
    print("enter_searching_gap", enter());
    // The first search answered: the texts are read by then.
    print("first_answer", sinceEntry.nsecsElapsed() / 1e9);
    print("first_answer_cpu", cpuSeconds() - started);
    std::printf("rows_one %d\n", grid->model()->rowCount());
    const QList<std::pair<const char*, QString>> searches{{"one", one},
                                                          {"oldest33", QStringLiteral("Archiwum_2019")},
                                                          {"found111", QStringLiteral("faktura_roczna")},
                                                          {"half", QStringLiteral("/Pulpit/")}};
    for (const auto& [name, text] : searches) {
        std::vector<double> walls;
        std::vector<double> cpus;
        double gap = 0;
        for (int i = 0; i < repeats; ++i) {
            double cpu = 0;
            gap = std::max(gap, search(text, &wall, &cpu));
            walls.push_back(wall);
            cpus.push_back(cpu);
        }
        std::printf("search_%s %.4f %.4f %.4f %d\n", name, median(walls), median(cpus), gap, grid->model()->rowCount());
    }
    print("leave_later_gap", leave());
    print("end", end());
    std::printf("peak_kib %ld\n", vmHwmKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--fill") {
        QCoreApplication app(argc, argv);
        return fill(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), QByteArray(argv[4]) == "long");
    }
    if (argc == 5 && QByteArray(argv[1]) == "--measure") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return measure(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const auto option = [&args](const QString& name) {
        const qsizetype at = args.indexOf(name);
        if (at < 0)
            return QString();
        const QString value = args.value(at + 1);
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
        return value;
    };
    const QString folder = option(QStringLiteral("--folder"));
    const QString lists = option(QStringLiteral("--lists"));
    const bool keep = args.removeAll(QStringLiteral("--keep")) > 0;
    QList<int> counts;
    for (const QString& arg : std::as_const(args))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {100000};
    QStringList kinds{QStringLiteral("lean"), QStringLiteral("long")};
    if (lists == QLatin1String("lean") || lists == QLatin1String("long"))
        kinds = {lists};
    QTemporaryDir temporary(folder.isEmpty() ? QString() : folder + QStringLiteral("/archive_bench-XXXXXX"));
    const QDir dir(keep && !folder.isEmpty() ? folder : temporary.path());
    if (!temporary.isValid() || std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; }) ||
        (keep && folder.isEmpty())) {
        std::fprintf(stderr, "usage: archive_bench [shipments ...] [--lists lean|long|both] [--folder folder] "
                             "[--keep]\n");
        return 2;
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());

    // The figures of one child: name -> values.
    using Figures = QHash<QString, QStringList>;
    const auto measured = [&](const QByteArray& database, const QByteArray& one, const char* scenario, Figures& out) {
        const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("figures.txt")));
        const ChildRun run = runChild({self, "--measure", database, one, scenario}, file);
        QFile figures(QFile::decodeName(file));
        if (!run.ok || !figures.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : figures.readAll().split('\n')) {
            const QStringList words = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            if (words.size() >= 2)
                out.insert(words.first(), words.mid(1));
        }
        out.insert(QStringLiteral("child_cpu"), {QString::number(run.cpuSeconds)});
        return true;
    };
    const auto database = [&](const QString& name, int shipments, const QString& kind, double& fillSeconds) {
        const QString path = dir.filePath(name);
        fillSeconds = 0;
        if (QFile::exists(path))
            return QFile::encodeName(path);
        const ChildRun filled =
            runChild({self, "--fill", QFile::encodeName(path), QByteArray::number(shipments), kind.toLatin1()});
        fillSeconds = filled.seconds;
        return filled.ok ? QFile::encodeName(path) : QByteArray();
    };

    double unused = 0;
    const QByteArray emptyDatabase = database(QStringLiteral("empty.fdb"), 0, QStringLiteral("lean"), unused);
    Figures empty;
    if (emptyDatabase.isEmpty() || !measured(emptyDatabase, "velmora_0.zip", "main", empty)) {
        std::fprintf(stderr, "the empty archive could not be measured\n");
        return 1;
    }
    const double emptyPeak = empty.value(QStringLiteral("peak_kib")).value(0).toDouble() / 1024.0;
    std::printf("Archive page through ArchivePage; searches: medians of %d, wall / CPU s, longest window gap s; "
                "empty archive peak %.1f MiB\n",
                repeats, emptyPeak);
    const auto value = [](const Figures& f, const char* name, int at = 0) {
        return f.value(QString::fromLatin1(name)).value(at).toDouble();
    };
    for (const int shipments : std::as_const(counts)) {
        for (const QString& kind : std::as_const(kinds)) {
            double fillSeconds = 0;
            const QByteArray path =
                database(QStringLiteral("%1-%2.fdb").arg(shipments).arg(kind), shipments, kind, fillSeconds);
            const QByteArray one = "velmora_" + QByteArray::number(shipments / 2) + ".zip";
            Figures main;
            Figures early;
            if (path.isEmpty() || !measured(path, one, "main", main) || !measured(path, one, "early", early)) {
                std::printf("%d %s: failed\n", shipments, qPrintable(kind));
                continue;
            }
            const double peak = value(main, "peak_kib") / 1024.0;
            std::printf("\n%d shipments, %s file lists (filled in %.1f s; load %s)\n", shipments, qPrintable(kind),
                        fillSeconds, qPrintable(loadAverage()));
            std::printf("  window gaps s: enter %.3f, search at once %.3f, leave at once %.3f, enter searching "
                        "%.3f, leave later %.3f\n",
                        value(main, "enter_gap"), value(main, "search_at_once_gap"), value(main, "leave_at_once_gap"),
                        value(main, "enter_searching_gap"), value(main, "leave_later_gap"));
            std::printf("  early run: enter %.3f, leave after 3 s %.3f, end of program %.3f\n",
                        value(early, "enter_gap"), value(early, "leave_later_gap"), value(early, "end"));
            std::printf("  first search answered %.3f s after entering (CPU %.3f s); end of program %.3f s\n",
                        value(main, "first_answer"), value(main, "first_answer_cpu"), value(main, "end"));
            std::printf("  %-10s %8s %8s %8s %6s\n", "search", "wall", "CPU", "gap", "rows");
            for (const char* name : {"search_one", "search_oldest33", "search_found111", "search_half"})
                std::printf("  %-10s %8.3f %8.3f %8.3f %6d\n", name + 7, value(main, name, 0), value(main, name, 1),
                            value(main, name, 2), int(value(main, name, 3)));
            std::printf("  peak %.1f MiB, growth %.1f MiB; child CPU %.1f s\n", peak, peak - emptyPeak,
                        value(main, "child_cpu"));
            std::fflush(stdout);
            if (!keep)
                QFile::remove(QFile::decodeName(path));
        }
    }
    return 0;
}
