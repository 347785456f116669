// Packs about 200 MiB of mixed data (text and random blocks), once as one file and once as
// 40 files in a folder, and prints the time, throughput and peak memory of our encrypted
// archive beside 7z writing a WinZip AES-256 archive of the same input at level 5; then the
// time of our SHA-1 of a file beside sha1sum; last the whole package build of the one file
// with the archive kept in the database (the archive written, then its FILES row streamed
// from it), as the send's build runs it.
//
//   package_bench [size in MiB, default 200] [folder, default the system temporary folder]
//
// Every measured run is a child process of its own, so its peak memory is its own.

#include "model/AppState.h"
#include "package/PackageBuilder.h"
#include "package/PackageReport.h"
#include "package/PackageSession.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/EventLog.h"
#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"
#include "store/FilesTable.h"
#include "store/TDataModule1.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

const char* const password = "Bench-Password-123";

// Alternating blocks of 1 MiB: repetitive Polish text, then pseudo-random bytes.
bool makeFile(const QString& path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    quint64 state = seed | 1;
    const QByteArray line("Zażółć gęślą jaźń, raport kwartalny, pozycja 0000123 ... \n");
    int n = 0;
    for (qint64 written = 0; written < size; written += block.size(), ++n) {
        if (n % 2 == 0) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = line[(i + n) % line.size()];
        } else {
            auto* words = reinterpret_cast<quint64*>(block.data());
            for (qsizetype i = 0; i < block.size() / 8; ++i) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                words[i] = state;
            }
        }
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// Writes our archive of a file or a folder tree, as the package build does; the child's work.
int writeArchive(const QString& source, const QString& archive)
{
    ZipWriter zip;
    zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
    zip.setEncryptPassword(QString::fromLatin1(password));
    if (!zip.newZip(archive))
        return std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText())), 1;
    const QFileInfo info(source);
    bool added = false;
    if (info.isDir()) {
        zip.setPathPrefix(info.fileName());
        added = zip.appendFolderTree(source);
    } else {
        added = zip.appendOneFile(source);
    }
    if (!added)
        return std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText())), 1;
    auto task = zip.writeZipAndCloseAsync();
    if (!task || !task->Run())
        return 1;
    return TaskPolling::wait(*task).succeeded() ? 0 : 1;
}

class QuietLog : public EventLog
{
public:
    void addLine(const QString&) override {}
    void showLog() override {}
};

// Every message of the build is a failure here; it goes to stderr.
class FailingDialogs : public Dialogs
{
public:
    void message(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool question(const QString&) override { return false; }
    bool updateOffer(const QString&) override { return false; }
    QStringList openFileNames(const QString&, const QString&) override { return {}; }
    QString openFileName(const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString existingDirectory(const QString&, const QString&) override { return {}; }
    int execModal(QDialog*) override { return 0; }
    void unexpectedError(const QString& report) override { std::fprintf(stderr, "%s\n", qPrintable(report)); }
};

class QuietReport : public PackageReport
{
public:
    void addStatusLine(const QString&) override {}
    void setProgress(int) override {}
};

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
        FileList list;
        const QFileInfo info(source);
        list.rows << FileListRow::fileRow(info.fileName(), QStringLiteral("Dane"), info.size(), source, -1);
        FailingDialogs dialogs;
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

struct Run
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

Run runChild(const std::vector<QByteArray>& arguments)
{
    std::vector<char*> argv;
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    std::fflush(stdout); // the child must not write out what the parent has buffered
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr)
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    Run run;
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.seconds = timer.nsecsElapsed() / 1e9;
        run.peakMiB = usage.ru_maxrss / 1024.0;
    }
    return run;
}

void report(const char* what, const Run& run, double mib, const QString& archive)
{
    if (!run.ok) {
        std::printf("  %-28s failed\n", what);
        return;
    }
    std::printf("  %-28s %7.2f s  %7.1f MiB/s  peak %6.1f MiB  archive %7.1f MiB\n", what, run.seconds,
                mib / run.seconds, run.peakMiB, QFileInfo(archive).size() / 1048576.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--write")
        return writeArchive(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 5 && QByteArray(argv[1]) == "--record") {
        QCoreApplication app(argc, argv);
        return buildAndRecord(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]));
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const qint64 mib = args.value(0, QStringLiteral("200")).toLongLong();
    QTemporaryDir dir(args.size() > 1 ? args.at(1) + QStringLiteral("/package_bench-XXXXXX") : QString());
    if (mib < 40 || !dir.isValid()) {
        std::fprintf(stderr, "usage: package_bench [size in MiB, at least 40] [folder]\n");
        return 2;
    }

    const QString single = dir.filePath(QStringLiteral("dane mieszane.bin"));
    const QString folder = dir.filePath(QStringLiteral("czterdzieści plików"));
    QDir().mkpath(folder);
    bool made = makeFile(single, mib << 20, 1);
    for (int i = 0; made && i < 40; ++i)
        made = makeFile(folder + QStringLiteral("/plik %1.dat").arg(i, 2, 10, QLatin1Char('0')), (mib << 20) / 40,
                        quint64(i + 2) * 7919);
    if (!made) {
        std::fprintf(stderr, "cannot write the input in %s\n", qPrintable(dir.path()));
        return 1;
    }

    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray sevenZipPassword = QByteArray("-p") + password;
    for (const auto& [name, source] : {std::pair{"one file", single}, std::pair{"40 files", folder}}) {
        std::printf("%lld MiB of mixed data, %s:\n", static_cast<long long>(mib), name);
        const QString ours = dir.filePath(QStringLiteral("velmora.zip"));
        const QString theirs = dir.filePath(QStringLiteral("7z.zip"));
        QFile::remove(ours);
        QFile::remove(theirs);
        report("Velmora (AES-256, deflate)",
               runChild({self, "--write", QFile::encodeName(source), QFile::encodeName(ours)}), mib, ours);
        report("7z a -tzip -mem=AES256 -mx=5",
               runChild({"7z", "a", "-tzip", "-mem=AES256", "-mx=5", sevenZipPassword, QFile::encodeName(theirs),
                         QFile::encodeName(source)}),
               mib, theirs);
    }

    std::printf("SHA-1 of the %lld MiB file:\n", static_cast<long long>(mib));
    QElapsedTimer timer;
    timer.start();
    const QString digest = PackageBuilder::getfilesha1(single);
    const double ourSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("  %-28s %7.2f s  %7.1f MiB/s  %s\n", "getfilesha1", ourSeconds, mib / ourSeconds, qPrintable(digest));
    const Run sha1sum = runChild({"sha1sum", QFile::encodeName(single)});
    if (sha1sum.ok)
        std::printf("  %-28s %7.2f s  %7.1f MiB/s\n", "sha1sum", sha1sum.seconds, mib / sha1sum.seconds);

    std::printf("Package build of the %lld MiB file with its record, archive kept in the database:\n",
                static_cast<long long>(mib));
    const QString packaged = dir.filePath(QStringLiteral("paczka.zip"));
    const QString database = dir.filePath(QStringLiteral("VELMORA.FDB"));
    report("build and record",
           runChild(
               {self, "--record", QFile::encodeName(single), QFile::encodeName(packaged), QFile::encodeName(database)}),
           mib, packaged);
    std::printf("  database file %.1f MiB\n", QFileInfo(database).size() / 1048576.0);
    return 0;
}
