#pragma once

#include "delivery/SendCollaborators.h"
#include "platform/StatusReport.h"

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;

// The sending page's status memo, progress bar and cloud option, as the core operations
// report to them. Each status line is painted at once: a send goes on step after step
// without returning to the event loop.
class MemoReport : public StatusReport, public CloudOption
{
public:
    MemoReport(QPlainTextEdit* memo, QProgressBar* progress, QCheckBox* cloudOption = nullptr);

    void addStatusLine(const QString& line) override;
    void setProgress(int percent) override;
    void setMarquee(bool on) override;
    void setCloudOption(bool checked) override;

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_progress;
    QCheckBox* m_cloudOption;
};
