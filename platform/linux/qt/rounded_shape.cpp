/*
 * Paints a white rounded rectangle with a one-pixel purple outline, inset half a pixel so the
 * antialiased outline stays inside the widget.
 */
#include "platform/linux/qt/rounded_shape.h"

#include <QPainter>
#include <algorithm>

namespace shell::qt {

void RoundedShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(128, 0, 128), 1));
    p.setBrush(Qt::white);
    const double radius = std::min(width(), height()) / 8.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

}  // namespace shell::qt
