#pragma once

#include <QString>
#include <QStringList>

// The program's log: the memo of the update window. The update check and the store
// write their events here; the window itself implements this interface.
class EventLog
{
public:
    virtual ~EventLog() = default;

    // Appends one line as it stands.
    virtual void addLine(const QString& line) = 0;

    // Shows the log window without waiting.
    virtual void showLog() = 0;

    // Appends "yyyy-mm-dd hh:mm:ss " followed by the text.
    void addEvent(const QString& text);

    static QString stamped(const QString& text);
};

// A log kept in memory: for the core when no window exists, and for tests.
class MemoryEventLog : public EventLog
{
public:
    void addLine(const QString& line) override { lines.append(line); }
    void showLog() override { ++shown; }

    QStringList lines;
    int shown = 0;
};
