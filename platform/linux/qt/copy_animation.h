// Animate1: a file-copy animation, our own drawing. A sheet flies from one folder to the other; it
// has kFrames frames, shows the first while stopped, and starts from the first when played.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace shell::qt {

class CopyAnimation : public QWidget {
public:
    static constexpr int kFrames = 34;
    static constexpr int kFrameMs = 60;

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
