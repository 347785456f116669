#pragma once

#include <QString>

// The program is being ended by SIGTERM or SIGINT. Work on worker threads that can stop
// (the archive's write, through KitTask::cancelRequested) stops at its next step, its partial
// results are dropped, and nothing more is started for the user: no viewer, no mail client.
// Once requested it stays so for the life of the process.
namespace ProgramEnd {

void request(); // any thread
bool requested();

} // namespace ProgramEnd
