#pragma once

#include <QString>

// What the update check needs from the windows beyond the log: the main window's status
// memo and update link, and the update window itself. The windows implement it.
class UpdateCheckHost
{
public:
    virtual ~UpdateCheckHost() = default;

    // Appends one line to the main window's status memo.
    virtual void addStatusLine(const QString& line) = 0;

    // Makes the main window's update link open url and shows it.
    virtual void showUpdateLink(const QString& url) = 0;

    virtual bool isUpdateWindowVisible() const = 0;

    // Shows the update window without waiting.
    virtual void showUpdateWindow() = 0;

    // Closes (hides) the update window; a modal one ends its modal run.
    virtual void closeUpdateWindow() = 0;

    // Position of the update window's progress bar, whose maximum is 100.
    virtual void setUpdateProgress(int position) = 0;

    // Asks the application to end once control is back in its event loop.
    virtual void quitApplication() = 0;
};
