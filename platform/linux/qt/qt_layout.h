// The window's layout in Qt's own geometry types.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "window/form_layout.h"

namespace shell::qt {

using shell::formLayout;
using shell::FormLayout;
using shell::Generation;
using shell::kWebAddress;

inline QRect toQt(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
inline QSize toQt(Size s) { return {s.width, s.height}; }
inline QPoint toQt(Point p) { return {p.x, p.y}; }

}  // namespace shell::qt
