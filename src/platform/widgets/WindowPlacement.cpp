#include "platform/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QVariant>
#include <QWidget>

namespace WindowPlacement {
namespace {

// Every value the placement keeps, with its default, in one place.
enum Key { Position, Size, Maximized };

struct KeyInfo
{
    const char* name;
    QVariant defaultValue;
};

const KeyInfo& info(Key key)
{
    static const KeyInfo table[] = {
        {"position", QVariant()},
        {"size", QVariant()},
        {"maximized", false},
    };
    return table[key];
}

QString name(Key key)
{
    return QString::fromLatin1(info(key).name);
}

QVariant value(const QSettings& settings, Key key)
{
    return settings.value(name(key), info(key).defaultValue);
}

bool onSomeScreen(const QRect& frame)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            return true;
    return false;
}

} // namespace

void save(const QWidget* window, const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    const bool maximized = window->isMaximized();
    // A maximised window keeps the normal placement it goes back to; positions are those
    // of the frame, as move() takes them.
    QRect normal(window->pos(), window->size());
    if (maximized) {
        normal = window->normalGeometry();
        normal.translate(window->pos() - window->geometry().topLeft());
    }
    settings.setValue(name(Position), normal.topLeft());
    settings.setValue(name(Size), normal.size());
    settings.setValue(name(Maximized), maximized);
}

bool restore(QWidget* window, const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    const QVariant position = value(settings, Position);
    const QVariant size = value(settings, Size);
    if (!position.isValid() || !size.isValid())
        return false;

    const QSize wanted = size.toSize().expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    if (wanted.isValid())
        window->resize(wanted);
    const QRect frame(position.toPoint(), window->size());
    if (onSomeScreen(frame)) {
        window->move(frame.topLeft());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    if (value(settings, Maximized).toBool())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

} // namespace WindowPlacement
