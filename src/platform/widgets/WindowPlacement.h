#pragma once

#include <QString>

class QWidget;

// A window's position, size and maximised state, kept per window in a QSettings group
// named after the window ("main" for the main window).
namespace WindowPlacement {

void save(const QWidget* window, const QString& group);

// Puts the window where it was; false (and nothing changed) when nothing was saved.
// A position that no longer lies on any screen gives way to the centre of the primary one,
// and the window is then fitted to its screen.
bool restore(QWidget* window, const QString& group);

// Keeps the window with its frame inside the available area of its screen (the primary one
// when it lies on none): a window larger than the area shrinks to it, though never below its
// minimum size, and moves in so that its title bar and edges can be reached. A maximised
// window is left to the window manager.
void fitToScreen(QWidget* window);

} // namespace WindowPlacement
