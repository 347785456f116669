#pragma once

#include "platform/EventLog.h"
#include "shell/UpdateCheckHost.h"

#include <QDialog>

#include <functional>
#include <memory>

class Dialogs;
class QAction;
class QPlainTextEdit;
class QPushButton;
class UpdateCheck;
class QProgressBar;
class QToolBar;
class StatusReport;
class QToolButton;

// The update window, which is also the program's log window: its memo collects the
// events of the update check and of the store. Closing it only hides it.
class Taktualizacja_http : public QDialog, public EventLog, private UpdateCheckHost
{
    Q_OBJECT

public:
    explicit Taktualizacja_http(QWidget* parent = nullptr);
    ~Taktualizacja_http() override;

    // What the check needs of the main window: the sending page's status memo and update
    // link, and a way to end the program. Until this is called the check button does nothing.
    struct MainWindowLinks
    {
        std::function<void(const QString& url)> showUpdateLink;
        std::function<void()> terminate;
    };
    void connectMainWindow(Dialogs& dialogs, StatusReport& status, const MainWindowLinks& links);

    // EventLog: a line goes to the end of the memo; showLog shows the window without waiting.
    void addLine(const QString& line) override;
    void showLog() override;

    // The check of the start-up, whose download has a short deadline of its own.
    void startupCheck();

    // Left edge that centres the tool bar; halves go to the even neighbour.
    static int toolBarLeft(int windowWidth, int toolBarWidth);

public slots:
    void ToolButton1Click();
    void Action1Execute();
    void Button3Click();
    void Button4Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The tool bar's left edge: half the window's outer width less half its own width.
    void placeToolBar();

    void showUpdateLink(const QString& url) override;
    bool isUpdateWindowVisible() const override;
    void showUpdateWindow() override;
    void closeUpdateWindow() override;
    void setUpdateProgress(int position) override;
    void quitApplication() override;

    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr; // "Sprawdź aktualizacje"
    QPushButton* Button3 = nullptr;     // "Koduj base64", maintainer tool
    QPushButton* Button4 = nullptr;     // "Dekoduj base64", maintainer tool
    QAction* Action1 = nullptr;         // Ctrl+A reveals the maintainer tool

    QWidget* m_bottom = nullptr;
    MainWindowLinks m_links;
    std::unique_ptr<UpdateCheck> m_check;
    bool m_startup = false; // the button is being pressed by the start-up
};
