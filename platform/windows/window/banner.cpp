#include "platform/windows/window/banner.h"
#include "platform/windows/window/gdi_selected.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace shell::win32 {

namespace {

struct Colour {
    int r, g, b;
};

// The sky: a diagonal blend between two colours, with faint scan lines as on a screen, written
// straight into the bitmap's pixels (top-down, 32 bits each).
void paintSky(std::uint32_t* pixels, int width, int height, Colour from, Colour to) {
    const double span = static_cast<double>(width) * width + static_cast<double>(height) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double t = (static_cast<double>(x) * width + static_cast<double>(y) * height) / span;
            int r = static_cast<int>(from.r + t * (to.r - from.r));
            int g = static_cast<int>(from.g + t * (to.g - from.g));
            int b = static_cast<int>(from.b + t * (to.b - from.b));
            if (y % 3 == 0) {
                r += (255 - r) * 14 / 255;
                g += (255 - g) * 14 / 255;
                b += (255 - b) * 14 / 255;
            }
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(r << 16 | g << 8 | b);
        }
    }
}

HFONT makeFont(int pixels, int weight, bool italic, const wchar_t* face, DWORD pitch) {
    return CreateFontW(-pixels, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, pitch, face);
}

// A set-top box seen from the front, with its display and a lit power lamp.
void drawBox(HDC dc, RECT r) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    {
        Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(20, 20, 24)));
        Selected brush(dc, CreateSolidBrush(RGB(56, 57, 66)));
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 8, 8);
        // The lighter top half of the front.
        const RECT top{r.left + 2, r.top + 2, r.right - 2, r.top + height / 2};
        const HBRUSH light = CreateSolidBrush(RGB(72, 74, 84));
        FillRect(dc, &top, light);
        DeleteObject(light);
    }
    const RECT display{r.left + width * 38 / 100, r.top + height * 28 / 100, r.left + width * 70 / 100,
                       r.top + height * 72 / 100};
    const HBRUSH dark = CreateSolidBrush(RGB(8, 24, 28));
    FillRect(dc, &display, dark);
    DeleteObject(dark);
    {
        Selected font(dc, makeFont((display.bottom - display.top) * 8 / 10, FW_BOLD, false, L"Courier New",
                                   FIXED_PITCH | FF_MODERN));
        SetTextColor(dc, RGB(90, 230, 210));
        SetBkMode(dc, TRANSPARENT);
        RECT digits = display;
        DrawTextW(dc, L"0100", -1, &digits, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    {
        Selected pen(dc, GetStockObject(NULL_PEN));
        Selected lamp(dc, CreateSolidBrush(RGB(80, 235, 90)));
        const int cx = r.left + width * 14 / 100, cy = (r.top + r.bottom) / 2;
        Ellipse(dc, cx - 3, cy - 3, cx + 3, cy + 3);
    }
    const HBRUSH key = CreateSolidBrush(RGB(120, 122, 132));
    for (int i = 0; i < 3; ++i) {
        const int left = r.left + width * (76 + i * 7) / 100;
        const RECT button{left, (r.top + r.bottom) / 2 - 2, left + width * 45 / 1000, (r.top + r.bottom) / 2 + 2};
        FillRect(dc, &button, key);
    }
    DeleteObject(key);
}

// A point on a cubic Bézier curve.
POINT bezierAt(const std::array<POINT, 4>& c, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {static_cast<LONG>(a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x),
            static_cast<LONG>(a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y)};
}

// A serial cable from the box off to the right, with bits travelling along it.
void drawCable(HDC dc, POINT from, POINT to) {
    const std::array<POINT, 4> cable{from, POINT{from.x + 20, from.y + 30}, POINT{to.x - 120, to.y + 4}, to};
    {
        LOGBRUSH colour{BS_SOLID, RGB(230, 230, 235), 0};
        Selected pen(dc, ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND, 3, &colour, 0, nullptr));
        PolyBezier(dc, cable.data(), static_cast<DWORD>(cable.size()));
    }
    const char* bits = "10110001";
    for (int i = 0; i < 8; ++i) {
        const POINT at = bezierAt(cable, 0.12 + i * 0.1);
        const HBRUSH bit = CreateSolidBrush(bits[i] == '1' ? RGB(255, 200, 60) : RGB(120, 200, 255));
        const RECT square{at.x - 2, at.y - 9, at.x + 3, at.y - 4};
        FillRect(dc, &square, bit);
        DeleteObject(bit);
    }
}

void drawTitle(HDC dc, RECT area, const wchar_t* title, const wchar_t* subtitle, int titlePixels) {
    SetBkMode(dc, TRANSPARENT);
    {
        Selected big(dc, makeFont(titlePixels, FW_BOLD, true, L"Arial", VARIABLE_PITCH | FF_SWISS));
        RECT shadow = area;
        OffsetRect(&shadow, 2, 2);
        SetTextColor(dc, RGB(10, 16, 40));
        DrawTextW(dc, title, -1, &shadow, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, title, -1, &area, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    }
    Selected small(dc, makeFont(std::max(9, titlePixels / 2), FW_NORMAL, false, L"Arial", VARIABLE_PITCH | FF_SWISS));
    SetTextColor(dc, RGB(200, 228, 255));
    RECT below{area.left + 2, area.top + titlePixels + 6, area.right, area.bottom};
    DrawTextW(dc, subtitle, -1, &below, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

HBITMAP drawBanner(Generation generation) {
    const Size size = formLayout(generation).banner;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    auto* pixels = static_cast<std::uint32_t*>(bits);

    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    if (generation == Generation::Legacy) {
        // The older generation's, in warm colours.
        paintSky(pixels, size.width, size.height, {96, 28, 40}, {196, 104, 44});
        GdiFlush();
        drawBox(dc, {16, 22, 120, 54});
        drawCable(dc, {106, 54}, {size.width, 92});
        drawTitle(dc, {146, 10, 496, 70}, L"STB DownLoader", L"serial firmware upgrade for older boxes", 24);
    } else {
        paintSky(pixels, size.width, size.height, {20, 36, 92}, {28, 132, 150});
        GdiFlush();
        drawBox(dc, {16, 22, 128, 56});
        drawCable(dc, {112, 56}, {size.width, 92});
        drawTitle(dc, {150, 10, 500, 70}, L"STB Serial DownLoader", L"firmware upgrade over RS-232, 115200 baud", 24);
    }
    GdiFlush();
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

}  // namespace shell::win32
