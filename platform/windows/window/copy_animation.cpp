#include "platform/windows/window/copy_animation.h"
#include "platform/windows/window/art_painter.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"StbCopyAnimation";
constexpr UINT_PTR kFrameTimer = 1;

}  // namespace

void CopyAnimation::registerClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // A device context of its own, kept from frame to frame: a frame paints on it as it is, where
        // a fresh one from the system's cache is set up anew (under Wine each time its display
        // driver also looks up the X resources, from disk where there are none).
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = &CopyAnimation::windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

CopyAnimation::CopyAnimation(HWND parent, const Rect& place) {
    registerClass();
    hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, place.x, place.y, place.width, place.height,
                            parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CopyAnimation::~CopyAnimation() {
    dropBitmap();
    if (hwnd_ == nullptr || !IsWindow(hwnd_)) return;
    KillTimer(hwnd_, kFrameTimer);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

void CopyAnimation::dropBitmap() {
    if (memory_ != nullptr) {
        SelectObject(memory_, oldBitmap_);
        DeleteDC(memory_);
    }
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    memory_ = nullptr;
    bitmap_ = nullptr;
    drawnFrame_ = -1;
}

RECT CopyAnimation::sheetPart(int frame) const {
    RECT area;
    GetClientRect(hwnd_, &area);
    const Size size{area.right, area.bottom};
    // What a frame draws after the folders at rest is the sheet.
    const std::size_t folders = art::copyAnimationFrame(size, kFrames - 1, true).shapes.size();
    const art::Drawing drawing = art::copyAnimationFrame(size, frame, true);
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    const auto take = [&](art::PointF p, double margin) {
        left = std::min(left, p.x - margin);
        top = std::min(top, p.y - margin);
        right = std::max(right, p.x + margin);
        bottom = std::max(bottom, p.y + margin);
    };
    for (std::size_t i = folders; i < drawing.shapes.size(); ++i) {
        if (const auto* polygon = std::get_if<art::Polygon>(&drawing.shapes[i]))
            for (art::PointF p : polygon->points) take(p, polygon->pen.width + 1);
        else if (const auto* line = std::get_if<art::Line>(&drawing.shapes[i])) {
            take(line->from, line->pen.width + 1);
            take(line->to, line->pen.width + 1);
        } else {
            return area;  // a shape whose bounds are not taken here: the whole area
        }
    }
    if (left > right) return RECT{0, 0, 0, 0};
    return RECT{static_cast<LONG>(std::floor(left)), static_cast<LONG>(std::floor(top)),
                static_cast<LONG>(std::ceil(right)) + 1, static_cast<LONG>(std::ceil(bottom)) + 1};
}

void CopyAnimation::play() {
    if (playing_) return;
    playing_ = true;
    frame_ = 0;
    stride_ = 1 + restAfter(frame_);
    nextDueMs_ = GetTickCount64() + stride_ * kFrameMs;
    SetTimer(hwnd_, kFrameTimer, stride_ * kFrameMs, nullptr);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

int CopyAnimation::restAfter(int frame) const {
    // Frames that change nothing from the one before: the folders at rest, neither showing the sheet.
    int rest = 0;
    RECT was = sheetPart(frame);
    for (int next = (frame + 1) % kFrames; rest < kFrames - 1; next = (next + 1) % kFrames) {
        const RECT now = sheetPart(next);
        if (!IsRectEmpty(&was) || !IsRectEmpty(&now)) break;
        ++rest;
        was = now;
    }
    return rest;
}

void CopyAnimation::stop() {
    KillTimer(hwnd_, kFrameTimer);
    playing_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

RECT CopyAnimation::advance() {
    const RECT was = sheetPart(frame_);
    // The frames at rest that change nothing are passed over together with the next one: their
    // times keep no wake-up for nothing, and the next frame that changes comes at its own time.
    frame_ = (frame_ + stride_) % kFrames;
    const int stride = 1 + restAfter(frame_);
    if (stride != stride_) {
        stride_ = stride;
        SetTimer(hwnd_, kFrameTimer, stride_ * kFrameMs, nullptr);
    }
    // Only where the sheet was and where it is now; a frame at rest after one at rest changes nothing.
    const RECT now = sheetPart(frame_);
    RECT changed;
    if (!UnionRect(&changed, &was, &now)) return RECT{0, 0, 0, 0};
    return changed;
}

void CopyAnimation::step() {
    const RECT changed = advance();
    if (!IsRectEmpty(&changed)) InvalidateRect(hwnd_, &changed, FALSE);
}

bool CopyAnimation::frameDue() {
    // The frames keep the timer's beat, whichever of the timer and a wait on the box comes to them
    // first; a little early counts (the tick count moves in steps of up to 16 ms), and a frame that
    // is long late is not made up for.
    const std::uint64_t now = GetTickCount64();
    if (!playing_ || now + kEarlyMs < nextDueMs_) return false;
    // Due again after the frames this one passes over at rest, as the timer is set for them.
    const int stride = 1 + restAfter((frame_ + stride_) % kFrames);
    nextDueMs_ += stride * kFrameMs;
    if (nextDueMs_ <= now + kEarlyMs) nextDueMs_ = now + stride * kFrameMs;
    return true;
}

std::optional<int> CopyAnimation::nextFrameInMs() const {
    if (!playing_) return std::nullopt;
    const std::uint64_t now = GetTickCount64();
    return nextDueMs_ <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(nextDueMs_ - now, 1000));
}

void CopyAnimation::catchUp() {
    // A wait on the box ends for the next frame by itself (nextFrameInMs): the timer's message, if
    // one came meanwhile, is left for the event loop, which takes it once the wait is over. Taken
    // here instead, each frame would cost a look at the queue and set the timer going again, and
    // its next firing would wake the wait a second time for the same frame.
    if (!playing_ || !frameDue()) return;
    // Painted here and now, only the part that changed: no region to invalidate and no paint
    // message to fetch (under Wine each is a round trip to its server, every frame).
    const RECT changed = advance();
    if (IsRectEmpty(&changed)) return;
    const HDC dc = GetDC(hwnd_);
    drawFrame(dc);
    BitBlt(dc, changed.left, changed.top, changed.right - changed.left, changed.bottom - changed.top, memory_,
           changed.left, changed.top, SRCCOPY);
    ReleaseDC(hwnd_, dc);
}

LRESULT CALLBACK CopyAnimation::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CopyAnimation*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == kFrameTimer) {
            if (self->frameDue()) self->step();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // the whole area is painted, through a bitmap, without flicker
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        self->drawFrame(dc);
        // Only the part that is to be painted goes to the screen.
        const RECT& part = ps.rcPaint;
        BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, self->memory_, part.left,
               part.top, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CopyAnimation::drawFrame(HDC screen) {
    RECT area;
    GetClientRect(hwnd_, &area);
    if (memory_ == nullptr) {
        memory_ = CreateCompatibleDC(screen);
        bitmap_ = CreateCompatibleBitmap(screen, area.right, area.bottom);
        oldBitmap_ = SelectObject(memory_, bitmap_);
    }
    if (drawnFrame_ == frame_ && drawnPlaying_ == playing_) return;
    paint(memory_, area.right, area.bottom);
    drawnFrame_ = frame_;
    drawnPlaying_ = playing_;
}

void CopyAnimation::paint(HDC dc, int width, int height) const {
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    win32::paint(dc, art::copyAnimationFrame({width, height}, frame_, playing_), nullptr);
}

}  // namespace shell::win32
