#include "platform/linux/qt/fit_label.h"

#include <QFontMetricsF>
#include <QPainter>

namespace shell::qt {

QFont FitLabel::fittedFont() const {
    QFont fitted = font();
    const qreal room = contentsRect().width();
    // Half a point at a time, down to a size that is still readable.
    while (QFontMetricsF(fitted).horizontalAdvance(text()) > room && fitted.pointSizeF() > 5.5)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    return fitted;
}

void FitLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(fittedFont());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

}  // namespace shell::qt
