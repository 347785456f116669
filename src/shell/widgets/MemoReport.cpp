/*
 * Passes the core operations' status lines, progress and cloud choice to the sending page's memo,
 * bar and check box. Each call writes straight to its widget, and only the check box may be null.
 */
#include "shell/widgets/MemoReport.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>

MemoReport::MemoReport(QPlainTextEdit* memo, QProgressBar* progress, QCheckBox* cloudOption)
    : m_memo(memo), m_progress(progress), m_cloudOption(cloudOption)
{
}

void MemoReport::addStatusLine(const QString& line)
{
    m_memo->appendPlainText(line);
    m_memo->repaint();
}

void MemoReport::setProgress(int percent)
{
    m_progress->setValue(percent);
}

void MemoReport::setCloudOption(bool checked)
{
    if (m_cloudOption)
        m_cloudOption->setChecked(checked);
}

void MemoReport::setMarquee(bool on)
{
    // A bar whose range is 0 to 0 runs as a marquee.
    m_progress->setRange(0, on ? 0 : 100);
}
