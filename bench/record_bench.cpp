// The package record with the archive kept in the database: peak memory of writing the FILES
// row of an archive of the given size, once streamed from the file in segments (the way the
// build's task writes it) and once, for comparison and only up to 512 MiB, read whole into
// memory and bound as one value.
//
//   record_bench [size in MiB, default 2048] [folder, default the system temporary folder]
//
// Every measured run is a child process of its own, so its peak memory is its own. The
// engine's page cache (2048 pages of 16 KiB) is part of every figure.

#include "BenchSupport.h"
#include "platform/Errors.h"
#include "store/TDataModule1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The child's work: a new database, then the one row.
int writeRecord(const QString& database, const QString& archive, bool streamed)
{
    QuietLog log;
    TDataModule1 module(log);
    try {
        module.createdatabase(database);
        const QVariantMap values{{QStringLiteral("NAME"), QStringLiteral("paczka.zip")},
                                 {QStringLiteral("SOURCE_FILE"), archive},
                                 {QStringLiteral("SIZE"), QFile(archive).size()}};
        if (streamed) {
            module.prepareStreamedInsert(QStringLiteral("FILES"), values, QStringLiteral("FILE"), archive).run();
        } else {
            QFile file(archive);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            QVariantMap all = values;
            all.insert(QStringLiteral("FILE"), file.readAll());
            module.insertRow(QStringLiteral("FILES"), all);
            module.commitWriteTransaction();
        }
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.text()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && QByteArray(argv[1]) == "--write") {
        QCoreApplication app(argc, argv);
        return writeRecord(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QByteArray(argv[4]) == "streamed");
    }

    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const qint64 mib = args.value(0, QStringLiteral("2048")).toLongLong();
    QTemporaryDir dir(args.size() > 1 ? args.at(1) + QStringLiteral("/record_bench-XXXXXX") : QString());
    if (mib < 1 || !dir.isValid()) {
        std::fprintf(stderr, "usage: record_bench [size in MiB] [folder]\n");
        return 2;
    }
    const QString archive = dir.filePath(QStringLiteral("paczka.zip"));
    if (!makeRandomFile(archive, mib << 20, 88172645463325252ull)) {
        std::fprintf(stderr, "cannot write the input in %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    std::printf("FILES row with a %lld MiB archive:\n", static_cast<long long>(mib));
    for (const char* way : {"streamed", "whole"}) {
        if (QByteArray(way) == "whole" && mib > 512) {
            std::printf("  %-10s skipped above 512 MiB\n", way);
            continue;
        }
        const QString database = dir.filePath(QStringLiteral("%1.fdb").arg(QLatin1String(way)));
        const ChildRun run = runChild({self, "--write", QFile::encodeName(database), QFile::encodeName(archive), way});
        if (!run.ok)
            std::printf("  %-10s failed\n", way);
        else
            std::printf("  %-10s %7.2f s  peak %7.1f MiB\n", way, run.seconds, run.peakMiB);
        QFile::remove(database);
    }
    return 0;
}
