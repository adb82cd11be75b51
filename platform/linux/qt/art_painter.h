// The window's artwork (window/artwork.h) painted with QPainter.
#pragma once

#include <QPainter>
#include <QPixmap>

#include "window/artwork.h"

namespace shell::qt {

// Paints the shapes in order; the painter's area is the drawing's.
void paint(QPainter& painter, const art::Drawing& drawing);

// The drawing on a pixmap of its size.
QPixmap toPixmap(const art::Drawing& drawing);

}  // namespace shell::qt
