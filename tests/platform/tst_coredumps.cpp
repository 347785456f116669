#include "platform/CoreDumps.h"
#include "support/TestMain.h"

#include <sys/prctl.h>

class TestCoreDumps : public QObject
{
    Q_OBJECT

private slots:
    // After it a crash writes no core file and no other process of the user reads the memory.
    void processIsNoLongerDumpable()
    {
        QVERIFY(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0);
        QString error;
        QVERIFY2(CoreDumps::disable(&error), qPrintable(error));
        QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
};

VELMORA_TEST_MAIN(TestCoreDumps)
#include "tst_coredumps.moc"
