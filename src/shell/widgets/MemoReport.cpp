#include "shell/widgets/MemoReport.h"

#include <QPlainTextEdit>
#include <QProgressBar>

MemoReport::MemoReport(QPlainTextEdit* memo, QProgressBar* progress) : m_memo(memo), m_progress(progress) {}

void MemoReport::addStatusLine(const QString& line)
{
    m_memo->appendPlainText(line);
}

void MemoReport::setProgress(int percent)
{
    m_progress->setValue(percent);
}
