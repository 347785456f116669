/*
 * Buffers lines and a show request until setTarget names a window, then replays them in order and
 * forwards everything after that.
 */
#include "platform/PendingEventLog.h"

void PendingEventLog::setTarget(EventLog* target)
{
    m_target = target;
    for (const QString& line : std::as_const(m_lines))
        m_target->addLine(line);
    m_lines.clear();
    if (m_showRequested)
        m_target->showLog();
    // Cleared either way, so a later setTarget does not show the window again.
    m_showRequested = false;
}

void PendingEventLog::addLine(const QString& line)
{
    if (m_target)
        m_target->addLine(line);
    else
        m_lines.append(line);
}

void PendingEventLog::showLog()
{
    if (m_target)
        m_target->showLog();
    else
        m_showRequested = true;
}
