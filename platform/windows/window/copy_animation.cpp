#include "platform/windows/window/copy_animation.h"
#include "platform/windows/window/gdi_selected.h"

#include <array>
#include <cmath>
#include <numbers>

namespace shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"StbCopyAnimation";
constexpr UINT_PTR kFrameTimer = 1;

void drawFolder(HDC dc, POINT at, bool open) {
    Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(140, 100, 20)));
    {
        Selected brush(dc, CreateSolidBrush(RGB(236, 190, 70)));
        const std::array<POINT, 8> back{{{at.x, at.y + 4},
                                         {at.x + 14, at.y + 4},
                                         {at.x + 18, at.y},
                                         {at.x + 30, at.y},
                                         {at.x + 30, at.y + 4},
                                         {at.x + 44, at.y + 4},
                                         {at.x + 44, at.y + 36},
                                         {at.x, at.y + 36}}};
        Polygon(dc, back.data(), static_cast<int>(back.size()));
    }
    Selected brush(dc, CreateSolidBrush(RGB(250, 214, 110)));
    if (open) {
        const std::array<POINT, 4> flap{{{at.x - 4, at.y + 14}, {at.x + 40, at.y + 14}, {at.x + 44, at.y + 36}, {at.x, at.y + 36}}};
        Polygon(dc, flap.data(), static_cast<int>(flap.size()));
    } else {
        Rectangle(dc, at.x, at.y + 10, at.x + 45, at.y + 37);
    }
}

// The sheet turned by turn degrees about its centre, narrowed as it turns edge-on.
void drawSheet(HDC dc, double cx, double cy, double turn) {
    const double angle = turn * std::numbers::pi / 180.0;
    const double narrow = std::abs(std::cos(angle)) * 0.6 + 0.4;
    const double c = std::cos(angle), s = std::sin(angle);
    auto place = [&](double x, double y) {
        x *= narrow;
        return POINT{static_cast<LONG>(std::lround(cx + x * c - y * s)), static_cast<LONG>(std::lround(cy + x * s + y * c))};
    };
    {
        Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(90, 90, 110)));
        Selected brush(dc, CreateSolidBrush(RGB(255, 255, 255)));
        const std::array<POINT, 4> sheet{place(-9, -12), place(9, -12), place(9, 12), place(-9, 12)};
        Polygon(dc, sheet.data(), static_cast<int>(sheet.size()));
    }
    Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(120, 150, 210)));
    for (int i = 0; i < 4; ++i) {
        const POINT from = place(-5, -7 + i * 5), to = place(5, -7 + i * 5);
        MoveToEx(dc, from.x, from.y, nullptr);
        LineTo(dc, to.x, to.y);
    }
}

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
    const double w = width, h = height;
    const POINT from{static_cast<LONG>(w * 0.12), static_cast<LONG>(h / 2 - 16)};
    const POINT to{static_cast<LONG>(w * 0.88 - 44), static_cast<LONG>(h / 2 - 16)};
    drawFolder(dc, from, playing_);
    drawFolder(dc, to, playing_);
    // The sheet flies in an arc over the first frames and lands in the right folder; the last few
    // frames show both folders at rest before the next sheet.
    constexpr int kFlight = kFrames - 6;
    if (playing_ && frame_ < kFlight) {
        const double t = static_cast<double>(frame_) / (kFlight - 1);
        const double x = (from.x + 22) + t * ((to.x + 22) - (from.x + 22));
        const double y = h / 2 - 2 - std::sin(t * std::numbers::pi) * (h / 2 - 14);
        drawSheet(dc, x, y, t * 360.0);
    }
}

}  // namespace shell::win32
