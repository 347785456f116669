#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The control of a window by its object name. A window without it is a broken test, not
// a failing case, so the test stops at once.
template <class T> T* findControl(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no control %s", qPrintable(window.objectName()), name);
    return found;
}

// A caption as the user reads it: without the "&" that marks its keyboard letter ("&&"
// stays one "&").
inline QString withoutMnemonic(QString caption)
{
    for (qsizetype at = caption.indexOf(QLatin1Char('&')); at >= 0 && at < caption.size();
         at = caption.indexOf(QLatin1Char('&'), at + 1))
        caption.remove(at, 1);
    return caption;
}
