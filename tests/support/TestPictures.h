#pragma once

#include <QColor>
#include <QImage>

// A file-list picture with a coloured body on a transparent ground, so that it survives the
// image-list stream's white-keyed transparency.
QImage testIcon(const QColor& colour);
