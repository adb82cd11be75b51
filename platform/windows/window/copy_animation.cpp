#include "platform/windows/window/copy_animation.h"
#include "platform/windows/window/art_painter.h"

namespace shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"StbCopyAnimation";
constexpr UINT_PTR kFrameTimer = 1;

}  // namespace

void CopyAnimation::registerClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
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
    if (hwnd_ == nullptr || !IsWindow(hwnd_)) return;
    KillTimer(hwnd_, kFrameTimer);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

void CopyAnimation::play() {
    if (playing_) return;
    playing_ = true;
    frame_ = 0;
    steppedAtMs_ = GetTickCount64();
    SetTimer(hwnd_, kFrameTimer, kFrameMs, nullptr);
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CopyAnimation::stop() {
    KillTimer(hwnd_, kFrameTimer);
    playing_ = false;
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CopyAnimation::step() {
    frame_ = (frame_ + 1) % kFrames;
    steppedAtMs_ = GetTickCount64();
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void CopyAnimation::catchUp() {
    if (!playing_ || GetTickCount64() - steppedAtMs_ < kFrameMs) return;
    step();
    SetTimer(hwnd_, kFrameTimer, kFrameMs, nullptr);  // the next frame one period from now
    UpdateWindow(hwnd_);
}

LRESULT CALLBACK CopyAnimation::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CopyAnimation*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == kFrameTimer) {
            self->step();
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // the whole area is painted, through a bitmap, without flicker
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT area;
        GetClientRect(hwnd, &area);
        const HDC memory = CreateCompatibleDC(dc);
        const HBITMAP bitmap = CreateCompatibleBitmap(dc, area.right, area.bottom);
        const HGDIOBJ old = SelectObject(memory, bitmap);
        self->paint(memory, area.right, area.bottom);
        BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CopyAnimation::paint(HDC dc, int width, int height) const {
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    win32::paint(dc, art::copyAnimationFrame({width, height}, frame_, playing_), nullptr);
}

}  // namespace shell::win32
