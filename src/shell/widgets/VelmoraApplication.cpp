/*
 * Catches any exception thrown while an event is delivered, reports it with the receiver and event
 * type to the crash reporter or the log, and lets the event loop run on.
 */
#include "shell/widgets/VelmoraApplication.h"

#include "shell/CrashReporter.h"

#include <QDebug>
#include <QEvent>
#include <QMetaEnum>

VelmoraApplication::VelmoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void VelmoraApplication::setCrashReporter(CrashReporter* reporter)
{
    m_reporter = reporter;
}

bool VelmoraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Describes the failure as class name, quoted object name and event type, e.g. QPushButton
        // "ok", MouseButtonRelease; a null receiver gives ? and an empty name.
        const QString where =
            QStringLiteral("%1 \"%2\", %3")
                .arg(receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("?"),
                     receiver ? receiver->objectName() : QString(),
                     QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type())));
        if (m_reporter)
            m_reporter->report(std::current_exception(), where);
        else
            qWarning("Unhandled exception in an event handler (%s)", qPrintable(where));
        // The failed event counts as not handled.
        return false;
    }
}
