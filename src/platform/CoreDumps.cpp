/*
 * Clears the process's dumpable flag with prctl, which also keeps other processes of the same user
 * from attaching to or reading its memory; errno's text goes into error.
 */
#include "platform/CoreDumps.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

namespace CoreDumps {

bool disable(QString* error)
{
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0)
        return true;
    if (error)
        *error = QStringLiteral("Nie udało się wyłączyć zrzutów pamięci procesu: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace CoreDumps
