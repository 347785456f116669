/*
 * Prefixes text with the current local date and time, to the second, before addLine.
 */
#include "platform/EventLog.h"

#include <QDateTime>

void EventLog::addEvent(const QString& text)
{
    addLine(stamped(text));
}

QString EventLog::stamped(const QString& text)
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text;
}
