/*
 * Cycles frame_ through kFrames frames, one per kFrameMs, driven by a repeating timer whose
 * activity is the playing state. sinceStep_ times the last step, so catchUp can advance when the
 * timer cannot fire, and every paint draws the current frame.
 */
#include "platform/linux/qt/copy_animation.h"

#include <QPainter>

#include "platform/linux/qt/art_painter.h"
#include "window/artwork.h"

namespace shell::qt {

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
    // Wraps back to frame 0 after the last frame.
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
    paint(p, art::copyAnimationFrame({width(), height()}, frame_, playing()));
}

}  // namespace shell::qt
