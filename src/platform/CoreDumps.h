#pragma once

#include <QString>

// The process holds the package and SMTP passwords in its memory: a crash must not write
// them into a core file, and other processes of the user must not read that memory.
namespace CoreDumps {

// Marks the process as not dumpable, as password managers do. False with the system's
// error text when the kernel refuses.
bool disable(QString* error = nullptr);

} // namespace CoreDumps
