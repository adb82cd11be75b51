#include "platform/linux/qt/copy_animation.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace shell::qt {

namespace {

void drawFolder(QPainter& p, QPointF at, bool open) {
    p.setPen(QPen(QColor(140, 100, 20), 1));
    p.setBrush(QColor(236, 190, 70));
    QPainterPath back;
    back.moveTo(at + QPointF(0, 4));
    back.lineTo(at + QPointF(14, 4));
    back.lineTo(at + QPointF(18, 0));
    back.lineTo(at + QPointF(30, 0));
    back.lineTo(at + QPointF(30, 4));
    back.lineTo(at + QPointF(44, 4));
    back.lineTo(at + QPointF(44, 36));
    back.lineTo(at + QPointF(0, 36));
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 214, 110));
    if (open) {
        QPolygonF flap{at + QPointF(-4, 14), at + QPointF(40, 14), at + QPointF(44, 36), at + QPointF(0, 36)};
        p.drawPolygon(flap);
    } else {
        p.drawRect(QRectF(at + QPointF(0, 10), QSizeF(44, 26)));
    }
}

void drawSheet(QPainter& p, QPointF centre, double turn) {
    p.save();
    p.translate(centre);
    p.rotate(turn);
    p.scale(std::abs(std::cos(turn * M_PI / 180.0)) * 0.6 + 0.4, 1.0);
    const QRectF sheet(-9, -12, 18, 24);
    p.setPen(QPen(QColor(90, 90, 110), 1));
    p.setBrush(Qt::white);
    p.drawRect(sheet);
    p.setPen(QPen(QColor(120, 150, 210), 1));
    for (int i = 0; i < 4; ++i) p.drawLine(QPointF(-5, -7 + i * 5), QPointF(5, -7 + i * 5));
    p.restore();
}

}  // namespace

CopyAnimation::CopyAnimation(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(kFrameMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

void CopyAnimation::play() {
    if (playing()) return;
    frame_ = 0;
    timer_.start();
    sinceStep_.start();
    update();
}

void CopyAnimation::stop() {
    timer_.stop();
    update();
}

void CopyAnimation::step() {
    frame_ = (frame_ + 1) % kFrames;
    sinceStep_.start();
    update();
}

void CopyAnimation::catchUp() {
    if (!playing() || sinceStep_.elapsed() < kFrameMs) return;
    step();
    timer_.start();  // the next frame one period from now
}

void CopyAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const QPointF from(w * 0.12, h / 2 - 16);
    const QPointF to(w * 0.88 - 44, h / 2 - 16);
    drawFolder(p, from, playing());
    drawFolder(p, to, playing());
    // The sheet flies in an arc over the first frames and lands in the right folder; the last few
    // frames show both folders at rest before the next sheet.
    constexpr int kFlight = kFrames - 6;
    if (playing() && frame_ < kFlight) {
        const double t = static_cast<double>(frame_) / (kFlight - 1);
        const double x = (from.x() + 22) + t * ((to.x() + 22) - (from.x() + 22));
        const double y = h / 2 - 2 - std::sin(t * M_PI) * (h / 2 - 14);
        drawSheet(p, QPointF(x, y), t * 360.0);
    }
}

}  // namespace shell::qt
