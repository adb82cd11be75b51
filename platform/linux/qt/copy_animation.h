// Animate1: the file-copy animation of window/artwork.h, painted with QPainter, one frame every
// kFrameMs while it plays.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "window/artwork.h"

namespace shell::qt {

class CopyAnimation : public QWidget {
public:
    static constexpr int kFrames = art::kAnimationFrames;
    static constexpr int kFrameMs = art::kAnimationFrameMs;

    explicit CopyAnimation(QWidget* parent = nullptr);

    void play();
    void stop();
    bool playing() const { return timer_.isActive(); }
    int frame() const { return frame_; }
    // Moves on by one frame (the timer does this while playing).
    void step();
    // Moves on by one frame if one is due, for where its timer cannot run (a wait on the box).
    void catchUp();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    QElapsedTimer sinceStep_;
    int frame_ = 0;
};

}  // namespace shell::qt
