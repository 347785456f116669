#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QObject;

// One operation of the main window (a send, a build) at a time, and one press for one
// operation. While a lock lives, the controls that start or change a package or a shipment
// are off, so that neither a click nor the accessibility bus's press reaches them, and
// `busy` is true. As it ends it drops the input that came while the window thread was busy
// (a click queued behind a long step must not start the next operation), then turns back
// on only the controls it turned off.
class WorkLock
{
public:
    WorkLock(bool& busy, const QList<QWidget*>& controls);
    ~WorkLock();

    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

    // A double click on `button` is one press: its second click is dropped, so that a
    // double click on a button that starts an operation never starts two.
    static void takeDoubleClickAsOne(QWidget* button);

private:
    bool& m_busy;
    QList<QPointer<QWidget>> m_turnedOff;
};
