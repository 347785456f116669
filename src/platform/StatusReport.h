#pragma once

#include <QString>

// Where the core operations tell the user how their work is going: the sending page's
// status memo and its progress bar. Calls come from the window thread, while the work
// itself may be waited for in a task.
class StatusReport
{
public:
    virtual ~StatusReport() = default;

    // Appends one whole line to the status memo and lets the window show it at once.
    virtual void addStatusLine(const QString& line) = 0;

    // Moves the progress bar to percent (0 to 100).
    virtual void setProgress(int percent) = 0;

    // True: the busy (marquee) style while work of unknown length runs; false: the normal
    // style again.
    virtual void setMarquee(bool on) = 0;
};
