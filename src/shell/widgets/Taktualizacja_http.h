#pragma once

#include "platform/EventLog.h"

#include <QDialog>

class QPlainTextEdit;
class QProgressBar;
class QToolBar;
class QToolButton;

// The update window, which is also the program's log window: its memo collects the
// events of the update check and of the store. Closing it only hides it.
class Taktualizacja_http : public QDialog, public EventLog
{
    Q_OBJECT

public:
    explicit Taktualizacja_http(QWidget* parent = nullptr);

    // EventLog: a line goes to the end of the memo; showLog shows the window without waiting.
    void addLine(const QString& line) override;
    void showLog() override;

    QPlainTextEdit* Memo1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr; // "Sprawdź aktualizacje"

public slots:
    // The update check. Still empty: the update check fills it.
    void ToolButton1Click();
};
