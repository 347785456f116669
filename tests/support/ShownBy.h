#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

// Runs the action and, from inside the event loop of what it shows if that has one (a pop-up
// menu, a modal window), hands what `find` finds to `use` and then closes it, unless `use`
// did. Null when nothing showed within a second.
inline QPointer<QWidget> closeShownBy(const std::function<QWidget*()>& find, const std::function<void()>& action,
                                      const std::function<void(QWidget*)>& use = {})
{
    QPointer<QWidget> shown;
    QTimer reader;
    reader.setInterval(10);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        QWidget* window = find();
        if (!window || !window->isVisible())
            return;
        shown = window;
        reader.stop();
        if (use)
            use(window);
        if (shown && shown->isVisible())
            shown->close();
    });
    reader.start();
    action();
    for (int waited = 0; reader.isActive() && waited < 100; ++waited)
        QTest::qWait(10);
    return shown;
}

inline QPointer<QWidget> closePopupShownBy(const std::function<void()>& action,
                                           const std::function<void(QWidget*)>& use = {})
{
    return closeShownBy([] { return QApplication::activePopupWidget(); }, action, use);
}

inline QPointer<QWidget> closeModalShownBy(const std::function<void()>& action,
                                           const std::function<void(QWidget*)>& use = {})
{
    return closeShownBy([] { return QApplication::activeModalWidget(); }, action, use);
}
