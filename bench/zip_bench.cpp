// Measures how fast an encrypted archive of one large file is written, how far the
// percentage moves on the way, and how much memory the process needs for it.
//
//   zip_bench [size in MiB, default 1024] [folder, default the system temporary folder] [--text]
//
// The file holds pseudo-random bytes (the worst case for compression) unless --text asks
// for repetitive text.

#include "platform/KitTask.h"
#include "platform/TaskPolling.h"
#include "platform/ZipWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <set>

namespace {

// Writes one large source file, packs it into a WinZip AES-256 encrypted archive through an
// asynchronous task, and reports timing, progress granularity and memory. makeFile fills a 1 MiB
// block on each pass, either with xorshift output or with a repeated line of text, and writes it
// to disk. main then calls newZip and appendOneFile, creates the task with writeZipAndCloseAsync
// and starts it with Run. After that, TaskPolling::wait blocks until the task ends and passes each
// reported percentage to a callback. The timing covers only the archive work, not the generation
// of the input.
bool makeFile(const QString& path, qint64 size, bool text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, '\0');
    // The state carries over between blocks, so each random MiB differs from the others; in text
    // mode every block is identical.
    quint64 state = 0x9E3779B97F4A7C15ull;
    const QByteArray line("Zażółć gęślą jaźń, raport kwartalny, pozycja 0000123 ... \n");
    // qMin trims the last write when size is not a whole number of MiB; main always passes mib <<
    // 20, so every write here is a full block.
    for (qint64 written = 0; written < size; written += block.size()) {
        if (text) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = line[i % line.size()];
        } else {
            // 1 << 20 is divisible by 8, so the words cover the whole block.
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Removing the flag first lets --text appear in any position without shifting the size and
    // folder arguments.
    const bool text = args.removeAll(QStringLiteral("--text")) > 0;
    const qint64 mib = args.value(0, QStringLiteral("1024")).toLongLong();
    QTemporaryDir dir(args.size() > 1 ? args.at(1) + QStringLiteral("/zip_bench-XXXXXX") : QString());
    // toLongLong returns 0 for text that is not a number, so such input also prints the usage
    // line.
    if (mib <= 0 || !dir.isValid()) {
        std::fprintf(stderr, "usage: zip_bench [size in MiB] [folder] [--text]\n");
        return 2;
    }

    const QString source = dir.filePath(QStringLiteral("duży plik.bin"));
    const QString archive = dir.filePath(QStringLiteral("paczka.zip"));
    if (!makeFile(source, mib << 20, text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    ZipWriter zip;
    zip.setEncryption(ZipWriter::Encryption::WinZipAes256);
    zip.setEncryptPassword(QStringLiteral("Bench-Password-123"));
    if (!zip.newZip(archive) || !zip.appendOneFile(source)) {
        std::fprintf(stderr, "%s\n", qPrintable(zip.lastErrorText()));
        return 1;
    }
    auto task = zip.writeZipAndCloseAsync();
    if (!task || !task->Run()) {
        std::fprintf(stderr, "%s\n", qPrintable(task ? task->lastErrorText() : zip.lastErrorText()));
        return 1;
    }
    std::set<int> seen;
    // The set stores each percentage once, so its size shows how many distinct steps the progress
    // made.
    const TaskPolling::Outcome outcome = TaskPolling::wait(*task, [&](int percent) { seen.insert(percent); });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!outcome.succeeded()) {
        std::fprintf(stderr, "write failed: %s\n", qPrintable(outcome.errorText));
        return 1;
    }

    rusage usage{};
    // ru_maxrss is divided by 1024 below because it is in KiB on Linux.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld MiB of %s data: %.2f s, %.1f MiB/s, archive %.1f MiB, %zu distinct percentages seen,"
                " peak resident memory %.1f MiB\n",
                static_cast<long long>(mib), text ? "text" : "random", seconds, mib / seconds,
                QFileInfo(archive).size() / 1048576.0, seen.size(), usage.ru_maxrss / 1024.0);
    return 0;
}
