#pragma once

#include <QString>

// What the update check needs from the windows beyond the log and the status memo (which it
// reaches through StatusReport): the sending page's update link, the update window itself and
// the end of the program. The update window implements it.
class UpdateCheckHost
{
public:
    virtual ~UpdateCheckHost() = default;

    // Makes the sending page's update link open url and shows it.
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
