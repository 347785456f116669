#pragma once

#include <QString>

class QWidget;

// A window's position, size and maximised state, kept per window in a QSettings group
// named after the window ("main" for the main window).
namespace WindowPlacement {

void save(const QWidget* window, const QString& group);

// Puts the window where it was; false (and nothing changed) when nothing was saved.
// A position that no longer lies on any screen gives way to the centre of the primary one.
bool restore(QWidget* window, const QString& group);

} // namespace WindowPlacement
