#pragma once

#include <QString>

// Ends the program's network transfers when the program is being ended. abortAll() cuts
// every connection a transfer holds, at once and from any thread, and refuses new ones;
// the transfers then fail as a broken connection does, and their callers go down their
// failure roads, records included.
namespace NetworkAbort {

void abortAll();
bool aborted();

// What a transfer cut off this way reports.
QString abortedText();

// For the transfer clients: makes the transfer (a CURL*) open and close its connections
// through the list that abortAll() cuts.
void attach(void* curlHandle);

} // namespace NetworkAbort
