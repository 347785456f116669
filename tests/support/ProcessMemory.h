#pragma once

#include <QtGlobal>

// The memory of this test process as the kernel counts it (/proc/self/status), in bytes;
// -1 when it cannot be read. A test that must not let a reply fill the memory compares the
// peak before and after:
//
//     const qint64 before = ProcessMemory::peakBytes();
//     ... the transfer ...
//     QVERIFY(ProcessMemory::peakBytes() - before < 32 * 1024 * 1024);
namespace ProcessMemory {

// The highest resident size so far (VmHWM).
qint64 peakBytes();

// Whether the peak grew by less than `bytes` since `peakBefore`; otherwise it fails the
// running test, naming the growth, and returns false.
bool peakGrewLessThan(qint64 peakBefore, qint64 bytes);

} // namespace ProcessMemory
