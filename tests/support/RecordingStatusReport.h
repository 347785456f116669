#pragma once

#include "platform/StatusReport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Stands in for the sending page's status memo and progress bar and records what the core
// told them.
class RecordingStatusReport : public StatusReport
{
public:
    void addStatusLine(const QString& line) override { lines.append(line); }
    void setProgress(int percent) override
    {
        percents.append(percent);
        barEvents.append(QString::number(percent));
        if (onProgress)
            onProgress();
    }
    void setMarquee(bool on) override
    {
        barEvents.append(on ? QStringLiteral("marquee on") : QStringLiteral("marquee off"));
    }

    QStringList lines;   // the status lines, in order
    QList<int> percents; // each position of the bar, in order
    // What happened to the bar, in order: "marquee on", "marquee off", or a position.
    QStringList barEvents;
    // Called after each position, while the work that reported it waits.
    std::function<void()> onProgress;
};
