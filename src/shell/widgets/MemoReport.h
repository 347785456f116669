#pragma once

#include "package/PackageReport.h"

class QPlainTextEdit;
class QProgressBar;

// The sending page's status memo and progress bar, as the core operations report to them.
class MemoReport : public PackageReport
{
public:
    MemoReport(QPlainTextEdit* memo, QProgressBar* progress);

    void addStatusLine(const QString& line) override;
    void setProgress(int percent) override;

private:
    QPlainTextEdit* m_memo;
    QProgressBar* m_progress;
};
