#pragma once

#include "shell/UpdateCheckHost.h"
#include "support/RecordingStatusReport.h"

#include <QList>
#include <QString>

// Stands in for the windows around the update check, the sending page's status memo among
// them, and records what it was asked to do.
class RecordingUpdateHost : public UpdateCheckHost
{
public:
    void showUpdateLink(const QString& url) override
    {
        linkUrl = url;
        linkVisible = true;
    }
    bool isUpdateWindowVisible() const override { return windowVisible; }
    void showUpdateWindow() override
    {
        ++showCount;
        windowVisible = windowCanShow;
    }
    void closeUpdateWindow() override
    {
        ++closeCount;
        windowVisible = false;
    }
    void setUpdateProgress(int position) override { progress.append(position); }
    void quitApplication() override { ++quitCount; }

    bool windowVisible = false;
    bool windowCanShow = true;  // false: showing the window does not take
    RecordingStatusReport memo; // the sending page's status memo
    QString linkUrl;
    bool linkVisible = false;
    int showCount = 0;
    int closeCount = 0;
    QList<int> progress;
    int quitCount = 0;
};
