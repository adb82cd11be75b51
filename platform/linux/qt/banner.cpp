#include "platform/linux/qt/banner.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace shell::qt {

namespace {

// A set-top box seen from the front, with its display and a lit power lamp.
void drawBox(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(20, 20, 24), 1));
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, QColor(78, 80, 90));
    body.setColorAt(1, QColor(34, 35, 42));
    p.setBrush(body);
    p.drawRoundedRect(r, 4, 4);
    const QRectF display(r.left() + r.width() * 0.38, r.top() + r.height() * 0.28, r.width() * 0.32, r.height() * 0.44);
    p.setBrush(QColor(8, 24, 28));
    p.drawRect(display);
    QFont digits("Monospace");
    digits.setStyleHint(QFont::TypeWriter);
    digits.setPixelSize(static_cast<int>(display.height() * 0.8));
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(90, 230, 210));
    p.drawText(display, Qt::AlignCenter, "0100");
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 235, 90));
    p.drawEllipse(QPointF(r.left() + r.width() * 0.14, r.center().y()), 2.5, 2.5);
    p.setBrush(QColor(120, 122, 132));
    for (int i = 0; i < 3; ++i)
        p.drawRoundedRect(QRectF(r.left() + r.width() * (0.76 + i * 0.07), r.center().y() - 2, r.width() * 0.045, 4), 1, 1);
}

// A serial cable from the box off to the right, with bits travelling along it.
void drawCable(QPainter& p, QPointF from, QPointF to) {
    QPainterPath cable(from);
    cable.cubicTo(from + QPointF(20, 30), to + QPointF(-120, 4), to);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 230, 235), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(cable);
    p.setPen(Qt::NoPen);
    const char* bits = "10110001";
    for (int i = 0; i < 8; ++i) {
        const QPointF at = cable.pointAtPercent(0.12 + i * 0.1);
        p.setBrush(bits[i] == '1' ? QColor(255, 200, 60) : QColor(120, 200, 255));
        p.drawRect(QRectF(at.x() - 2.5, at.y() - 9, 5, 5));
    }
}

void drawTitle(QPainter& p, const QRectF& area, const char* title, const char* subtitle, int titlePixels) {
    QFont big("Sans Serif");
    big.setStyleHint(QFont::SansSerif);
    big.setPixelSize(titlePixels);
    big.setBold(true);
    big.setItalic(true);
    p.setFont(big);
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(area.translated(2, 2), Qt::AlignLeft | Qt::AlignTop, title);
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignLeft | Qt::AlignTop, title);
    QFont small("Sans Serif");
    small.setStyleHint(QFont::SansSerif);
    small.setPixelSize(std::max(9, titlePixels / 2));
    p.setFont(small);
    p.setPen(QColor(200, 228, 255));
    p.drawText(area.adjusted(2, titlePixels + 6, 0, 0), Qt::AlignLeft | Qt::AlignTop, subtitle);
}

QPixmap paintBanner(QSize size, QColor from, QColor to, auto&& paintContents) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, from);
    sky.setColorAt(1, to);
    p.fillRect(pixmap.rect(), sky);
    // Faint scan lines, as on a screen.
    p.setPen(QColor(255, 255, 255, 14));
    for (int y = 0; y < size.height(); y += 3) p.drawLine(0, y, size.width(), y);
    paintContents(p);
    return pixmap;
}

}  // namespace

QPixmap drawBanner(Generation generation) {
    const QSize size = toQt(formLayout(generation).banner);
    if (generation == Generation::Legacy) {
        // The older generation's, in warm colours.
        return paintBanner(size, QColor(96, 28, 40), QColor(196, 104, 44), [](QPainter& p) {
            drawBox(p, QRectF(16, 22, 104, 32));
            drawCable(p, QPointF(106, 54), QPointF(505, 92));
            drawTitle(p, QRectF(146, 10, 350, 60), "STB DownLoader", "serial firmware upgrade for older boxes", 24);
        });
    }
    return paintBanner(size, QColor(20, 36, 92), QColor(28, 132, 150), [](QPainter& p) {
        drawBox(p, QRectF(16, 22, 112, 34));
        drawCable(p, QPointF(112, 56), QPointF(505, 92));
        drawTitle(p, QRectF(150, 10, 350, 60), "STB Serial DownLoader", "firmware upgrade over RS-232, 115200 baud", 24);
    });
}

}  // namespace shell::qt
