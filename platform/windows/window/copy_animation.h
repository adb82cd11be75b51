// Animate1: a file-copy animation, our own drawing with GDI. A sheet flies from one folder to the
// other; it has kFrames frames, shows the folders at rest while stopped, and starts from the first
// frame when played.
#pragma once

#include <windows.h>

#include <cstdint>

#include "window/artwork.h"
#include "window/form_layout.h"

namespace shell::win32 {

class CopyAnimation {
public:
    static constexpr int kFrames = art::kAnimationFrames;
    static constexpr int kFrameMs = art::kAnimationFrameMs;

    // A child window of parent at place (in parent's client coordinates).
    CopyAnimation(HWND parent, const Rect& place);
    ~CopyAnimation();
    CopyAnimation(const CopyAnimation&) = delete;
    CopyAnimation& operator=(const CopyAnimation&) = delete;

    HWND handle() const { return hwnd_; }
    void play();
    void stop();
    bool playing() const { return playing_; }
    int frame() const { return frame_; }
    // Moves on by one frame (the timer does this while playing).
    void step();
    // Moves on by one frame if one is due, for where its timer cannot run (a wait on the box), and
    // paints it at once.
    void catchUp();

private:
    static void registerClass();
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc, int width, int height) const;

    HWND hwnd_ = nullptr;
    bool playing_ = false;
    int frame_ = 0;
    std::uint64_t steppedAtMs_ = 0;
};

}  // namespace shell::win32
