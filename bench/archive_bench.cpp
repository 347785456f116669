// The archive page on a large archive: how long opening the page and two searches take,
// and how much memory the page needs, through the page itself on the offscreen platform.
//
//   archive_bench [shipments ...] [--folder folder]      default: 1000 10000 100000
//
// For each count a child process fills a new database with that many shipments (1 to 3
// recipients each, 0 to 2 password recipients, file lists of 1 to 3 files with their
// pictures as the build stores them, the package bytes not kept, the e-mails as the send
// records them), and another child opens the page on it: entering the page, a search that
// finds the e-mails of one package and a search that finds half of them, each five times. Times are medians, wall clock
// and the process's CPU time. The peak (VmHWM) is the measuring child's; the growth is its peak over that of the same
// run on an empty archive.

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
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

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
// is what the search for half finds.
const char* const fillBlock = R"SQL(
EXECUTE BLOCK (FIRST_I INTEGER = ?, LAST_I INTEGER = ?, LV1 BLOB SUB_TYPE 0 = ?, IM1 BLOB SUB_TYPE 0 = ?,
               LV2 BLOB SUB_TYPE 0 = ?, IM2 BLOB SUB_TYPE 0 = ?, LV3 BLOB SUB_TYPE 0 = ?, IM3 BLOB SUB_TYPE 0 = ?,
               BODY_TEXT VARCHAR(2000) CHARACTER SET UTF8 = ?,
               SUBJECT_TEXT VARCHAR(100) CHARACTER SET UTF8 = ?,
               SMS_TEXT VARCHAR(100) CHARACTER SET UTF8 = ?)
AS
DECLARE I INTEGER;
DECLARE F INTEGER;
DECLARE K INTEGER;
DECLARE FOLDER VARCHAR(40);
DECLARE WHEN_SENT TIMESTAMP;
BEGIN
  I = FIRST_I;
  WHILE (I < LAST_I) DO BEGIN
    FOLDER = IIF(MOD(I, 2) = 0, '/home/ala/Dokumenty/', '/home/ala/Pulpit/');
    WHEN_SENT = DATEADD(I * 5 MINUTE TO TIMESTAMP '2024-01-01 08:00:00');
    INSERT INTO FILES (NAME, SOURCE_FILE, "SIZE", INSERT_DATE, SHA1, FILE_CONTENT, "PASSWORD", LISTVIEW_STREAM,
                       LISTVIEW_IMAGES)
    VALUES ('velmora_' || :I || '.zip', '/tmp/velmora_' || :I || '.zip', 250000 + :I, :WHEN_SENT,
            'a94a8fe5ccb19ba61c4c0873d391e987982fbbd3',
            :FOLDER || 'dokument_1.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10)
            || IIF(MOD(:I, 3) > 0, :FOLDER || 'dokument_2.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10), '')
            || IIF(MOD(:I, 3) > 1, :FOLDER || 'dokument_3.pdf' || ASCII_CHAR(13) || ASCII_CHAR(10), ''),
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

int fill(const QString& database, int shipments)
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
                                      QStringLiteral("Hasło do pliku velmora_")};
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

// The child's measurement; prints one line: open, one, half (wall and CPU medians in
// seconds), the rows shown by each search, and VmHWM in KiB.
int measure(int argc, char** argv, const QString& database, const QString& one, const QString& half)
{
    QApplication app(argc, argv);
    QuietLog log;
    TDataModule1 module(log);
    module.setDatabase(database);
    try {
        module.ensureConnected();
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    StderrDialogs dialogs;
    ArchivePage page(dialogs);
    page.setDataModule(&module);
    page.resize(1200, 800);
    page.show();
    QCoreApplication::processEvents();
    auto* grid = page.findChild<QTableView*>(QStringLiteral("rDBGrid1"));
    auto* edit = page.findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
    if (!grid || !edit)
        return 1;

    const auto time = [&](const std::function<void()>& action, double& wall, double& cpu) {
        std::vector<double> walls;
        std::vector<double> cpus;
        for (int i = 0; i < repeats; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuSeconds();
            action();
            // What the grid does with the rows before the user sees them.
            QCoreApplication::processEvents();
            cpus.push_back(cpuSeconds() - cpuStart);
            walls.push_back(timer.nsecsElapsed() / 1e9);
        }
        wall = median(walls);
        cpu = median(cpus);
    };
    double openWall = 0;
    double openCpu = 0;
    double oneWall = 0;
    double oneCpu = 0;
    double halfWall = 0;
    double halfCpu = 0;
    time([&] { page.reopen(); }, openWall, openCpu);
    const int opened = grid->model()->rowCount();
    edit->setText(one);
    time([&] { page.PNGSpeedButton2Click(); }, oneWall, oneCpu);
    const int found = grid->model()->rowCount();
    edit->setText(half);
    time([&] { page.PNGSpeedButton2Click(); }, halfWall, halfCpu);
    const int halfShown = grid->model()->rowCount();
    std::printf("%.4f %.4f %.4f %.4f %.4f %.4f %d %d %d %ld\n", openWall, openCpu, oneWall, oneCpu, halfWall, halfCpu,
                opened, found, halfShown, vmHwmKiB());
    page.hide();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--fill") {
        QCoreApplication app(argc, argv);
        return fill(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    if (argc == 5 && QByteArray(argv[1]) == "--measure") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return measure(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString folder;
    const qsizetype folderAt = args.indexOf(QStringLiteral("--folder"));
    if (folderAt >= 0) {
        folder = args.value(folderAt + 1);
        args.remove(folderAt, std::min<qsizetype>(2, args.size() - folderAt));
    }
    QList<int> counts;
    for (const QString& arg : std::as_const(args))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {1000, 10000, 100000};
    QTemporaryDir dir(folder.isEmpty() ? QString() : folder + QStringLiteral("/archive_bench-XXXXXX"));
    if (!dir.isValid() || std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; })) {
        std::fprintf(stderr, "usage: archive_bench [shipments ...] [--folder folder]\n");
        return 2;
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());

    struct Result
    {
        int shipments = 0;
        double fillSeconds = 0;
        QStringList figures;
    };
    const auto runOne = [&](int shipments, Result& result) {
        result.shipments = shipments;
        const QByteArray database = QFile::encodeName(dir.filePath(QStringLiteral("%1.fdb").arg(shipments)));
        const ChildRun filled = runChild({self, "--fill", database, QByteArray::number(shipments)});
        if (!filled.ok)
            return false;
        result.fillSeconds = filled.seconds;
        const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("%1.txt").arg(shipments)));
        // The package in the middle of the archive, and the packages built from the Desktop.
        const QByteArray one = "velmora_" + QByteArray::number(shipments / 2) + ".zip";
        if (!runChild({self, "--measure", database, one, "/Pulpit/"}, out).ok)
            return false;
        QFile file(QFile::decodeName(out));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        result.figures = QString::fromLatin1(file.readAll()).simplified().split(QLatin1Char(' '));
        QFile::remove(QFile::decodeName(database));
        return result.figures.size() == 10;
    };

    Result empty;
    // The empty archive: the same run on a database with no shipment.
    {
        const QByteArray database = QFile::encodeName(dir.filePath(QStringLiteral("empty.fdb")));
        const QByteArray out = QFile::encodeName(dir.filePath(QStringLiteral("empty.txt")));
        if (!runChild({self, "--fill", database, "0"}).ok ||
            !runChild({self, "--measure", database, "velmora_0.zip", "/Pulpit/"}, out).ok) {
            std::fprintf(stderr, "the empty archive could not be measured\n");
            return 1;
        }
        QFile file(QFile::decodeName(out));
        file.open(QIODevice::ReadOnly);
        empty.figures = QString::fromLatin1(file.readAll()).simplified().split(QLatin1Char(' '));
    }
    const double emptyPeak = empty.figures.value(9).toDouble() / 1024.0;
    std::printf("Archive page, medians of %d runs (wall / CPU seconds); empty archive peak %.1f MiB\n", repeats,
                emptyPeak);
    std::printf("%10s %8s %17s %17s %17s %12s %10s %10s\n", "shipments", "fill s", "open", "search one", "search half",
                "rows 1/half", "peak MiB", "growth");
    for (const int shipments : std::as_const(counts)) {
        Result result;
        if (!runOne(shipments, result)) {
            std::printf("%10d failed\n", shipments);
            continue;
        }
        const QStringList& f = result.figures;
        const double peak = f.at(9).toDouble() / 1024.0;
        std::printf("%10d %8.1f %8.3f / %6.3f %8.3f / %6.3f %8.3f / %6.3f %5s / %5s %10.1f %10.1f\n", shipments,
                    result.fillSeconds, f.at(0).toDouble(), f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble(),
                    f.at(4).toDouble(), f.at(5).toDouble(), qPrintable(f.at(7)), qPrintable(f.at(8)), peak,
                    peak - emptyPeak);
    }
    return 0;
}
