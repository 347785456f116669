#include "platform/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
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

// The frame's width on every side: known once the window exists, none before.
QMargins frameMargins(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// The start of a span of `length` within [low, low + room), the low end when it is longer.
int clampInto(int start, int length, int low, int room)
{
    return qMax(low, qMin(start, low + room - length));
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
    fitToScreen(window);
    if (value(settings, Maximized).toBool())
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void fitToScreen(QWidget* window)
{
    if (window->isMaximized() || window->isFullScreen())
        return;
    const QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = frameMargins(window);
    const QSize room = area.size().shrunkBy(frame);
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // move() places the frame; a frame still larger than the area keeps its top left corner,
    // where the title bar is, in view.
    const QSize outer = window->size().grownBy(frame);
    const QPoint at(clampInto(window->x(), outer.width(), area.x(), area.width()),
                    clampInto(window->y(), outer.height(), area.y(), area.height()));
    if (at != window->pos())
        window->move(at);
}

} // namespace WindowPlacement
