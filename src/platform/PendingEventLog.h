#pragma once

#include "platform/EventLog.h"

// The data module is made before the log window that it writes to; lines that come
// before the window exists wait here and are handed on, with a request to show the
// window, when it does.
class PendingEventLog : public EventLog
{
public:
    void setTarget(EventLog* target);

    void addLine(const QString& line) override;
    void showLog() override;

private:
    EventLog* m_target = nullptr;
    QStringList m_lines;
    bool m_showRequested = false;
};
