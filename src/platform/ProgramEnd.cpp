/*
 * A one-way atomic flag that any thread may set and read.
 */
#include "platform/ProgramEnd.h"

#include <atomic>

namespace {

std::atomic<bool> g_requested{false};

} // namespace

namespace ProgramEnd {

void request()
{
    g_requested = true;
}

bool requested()
{
    return g_requested;
}

} // namespace ProgramEnd
