// Animate1: a file-copy animation, our own drawing with GDI. A sheet flies from one folder to the
// other; it has kFrames frames, shows the folders at rest while stopped, and starts from the first
// frame when played. A frame is drawn into a bitmap the animation keeps, and only the part of the
// window that changed from the frame before (where the sheet was and where it is) goes to the
// screen: the folders stay where they are, and the frames at rest change nothing; their times are
// passed over (the timer is set to the next frame that changes), so they wake nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "window/artwork.h"
#include "window/form_layout.h"

namespace shell::win32 {

class CopyAnimation {
public:
    static constexpr int kFrames = art::kAnimationFrames;
    static constexpr int kFrameMs = art::kAnimationFrameMs;
    // How early a frame may be taken: the system's tick count moves in steps of up to 16 ms.
    static constexpr int kEarlyMs = 16;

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
    // Moves on by one frame, and over the frames at rest after it (the timer does this while
    // playing).
    void step();
    // Moves on as step() does if a frame is due, for where its timer cannot run (a wait on the box), and
    // paints it at once.
    void catchUp();
    // While playing: when the next frame that changes something is due, in ms from now (0: due).
    std::optional<int> nextFrameInMs() const;


private:
    static void registerClass();
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc, int width, int height) const;
    // Where the frame draws over the folders at rest (the sheet), in the window; empty when nothing.
    RECT sheetPart(int frame) const;
    // How many frames after this one change nothing (the folders at rest).
    int restAfter(int frame) const;
    // Whether the next frame is due by the timer's beat; if so it is counted as taken.
    bool frameDue();
    // Moves on by one frame; where the window changed (empty: nowhere).
    RECT advance();
    // Draws the frame into the kept bitmap, unless it holds it already.
    void drawFrame(HDC screen);
    void dropBitmap();

    HWND hwnd_ = nullptr;
    HDC memory_ = nullptr;  // the kept bitmap, selected into memory_
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    int drawnFrame_ = -1;  // what the kept bitmap holds (-1: nothing yet)
    bool drawnPlaying_ = false;
    bool playing_ = false;
    int frame_ = 0;
    int stride_ = 1;  // frames the next step moves on: one, and those at rest after it
    std::uint64_t nextDueMs_ = 0;  // when the next frame is due, on the timer's beat
};

}  // namespace shell::win32
