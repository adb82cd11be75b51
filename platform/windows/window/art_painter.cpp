/*
 * Paints an art::Drawing with GDI. paint walks the shapes in order, so later shapes cover earlier
 * ones, and hands each kind to its own routine. The GDI objects made for a shape are freed when
 * its scope ends, mostly through Selected. Only the sky is written straight into a DIB's pixels,
 * so it appears only when a pixel pointer is given. toBitmap gives one: it creates a top-down
 * 32-bit DIB section, paints into it on a memory DC and returns the bitmap.
 */
#include "platform/windows/window/art_painter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "platform/windows/window/gdi_selected.h"
#include "platform/windows/window/wide_text.h"

namespace shell::win32 {

namespace {

// Rounds to the nearest pixel, with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG px(double v) { return static_cast<LONG>(std::lround(v)); }
COLORREF rgb(art::Colour c) { return RGB(c.r, c.g, c.b); }
POINT toPoint(art::PointF p) { return {px(p.x), px(p.y)}; }
RECT toRect(const art::RectF& r) { return {px(r.x), px(r.y), px(r.x + r.width), px(r.y + r.height)}; }

// c over what is there already, by its opacity.
COLORREF over(art::Colour c, COLORREF under) {
    // An integer alpha blend per channel. With a = 128, a top of 255 over a bottom of 0 gives
    // 255*128/255 = 128.
    const auto mix = [&](int top, int bottom) { return (top * c.a + bottom * (255 - c.a)) / 255; };
    return RGB(mix(c.r, GetRValue(under)), mix(c.g, GetGValue(under)), mix(c.b, GetBValue(under)));
}

HGDIOBJ penOf(const art::Pen& pen) {
    // A width of zero or less means no outline at all.
    if (pen.width <= 0) return GetStockObject(NULL_PEN);
    LOGBRUSH colour{BS_SOLID, rgb(pen.colour), 0};
    // A geometric pen with round caps and joins, its width rounded to whole pixels: a width of 1.4
    // gives 1.
    return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, static_cast<DWORD>(px(pen.width)),
                        &colour, 0, nullptr);
}

// The sky, written into the pixels: a diagonal blend with faint scan lines.
void paintSky(std::uint32_t* pixels, shell::Size size, const art::Sky& sky) {
    const int width = size.width, height = size.height;
    // t is the pixel's position projected on the diagonal, over the diagonal's length squared: 0
    // at the top left, near 1 at the bottom right. For 100x50, pixel (99,49) gives
    // (9900+2450)/12500 = 0.988.
    const double span = static_cast<double>(width) * width + static_cast<double>(height) * height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double t = (static_cast<double>(x) * width + static_cast<double>(y) * height) / span;
            art::Colour c{static_cast<std::uint8_t>(sky.from.r + t * (sky.to.r - sky.from.r)),
                          static_cast<std::uint8_t>(sky.from.g + t * (sky.to.g - sky.from.g)),
                          static_cast<std::uint8_t>(sky.from.b + t * (sky.to.b - sky.from.b))};
            COLORREF colour = rgb(c);
            // The scan-line colour is blended over the gradient on every scanEvery-th row,
            // starting at row 0.
            if (y % sky.scanEvery == 0) colour = over(sky.scanLine, colour);
            // Stored as 0x00RRGGBB, the byte order of a 32-bit BI_RGB DIB; a COLORREF keeps red in
            // its low byte instead.
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour));
        }
    }
}

// A vertical blend inside a rounded rectangle, then its outline.
void paintRoundedBox(HDC dc, const art::RoundedBox& box) {
    const RECT r = toRect(box.rect);
    const int diameter = static_cast<int>(px(box.radius * 2));
    // A rounded region leaves out its right and bottom edges, so the +1 makes the fill reach
    // RoundRect's outline.
    const HRGN inside = CreateRoundRectRgn(r.left, r.top, r.right + 1, r.bottom + 1, diameter, diameter);
    SelectClipRgn(dc, inside);
    // TRIVERTEX channels are 16-bit. Shifting an 8-bit value left by 8 scales it, so 255 becomes
    // 0xFF00.
    TRIVERTEX ends[2] = {
        {r.left, r.top, static_cast<COLOR16>(box.top.r << 8), static_cast<COLOR16>(box.top.g << 8),
         static_cast<COLOR16>(box.top.b << 8), 0},
        {r.right, r.bottom, static_cast<COLOR16>(box.bottom.r << 8), static_cast<COLOR16>(box.bottom.g << 8),
         static_cast<COLOR16>(box.bottom.b << 8), 0},
    };
    GRADIENT_RECT span{0, 1};
    // The gradient runs from the top colour to the bottom colour and is clipped to the rounded
    // region. The clip is then cleared and the region deleted.
    GradientFill(dc, ends, 2, &span, 1, GRADIENT_FILL_RECT_V);
    SelectClipRgn(dc, nullptr);
    DeleteObject(inside);
    Selected pen(dc, penOf(box.pen));
    // With a null brush, RoundRect draws only the outline and leaves the gradient showing.
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, r.left, r.top, r.right, r.bottom, diameter, diameter);
    SelectObject(dc, oldBrush);
}

void paintText(HDC dc, const art::Text& text) {
    RECT area = toRect(text.rect);
    const wchar_t* face = text.typeface == art::Typeface::Mono ? L"Courier New" : L"Arial";
    const DWORD pitch = text.typeface == art::Typeface::Mono ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
    // A negative height asks for a character height in pixels rather than a cell height, and it is
    // kept at 1 or more.
    Selected font(dc, CreateFontW(-std::max(1, text.pixels), 0, 0, 0, text.bold ? FW_BOLD : FW_NORMAL, text.italic,
                                  FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  ANTIALIASED_QUALITY, pitch, face));
    // GDI's text is opaque: a see-through colour is mixed with what lies under the text's middle.
    const COLORREF under = GetPixel(dc, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
    SetTextColor(dc, text.colour.a == 255 || under == CLR_INVALID ? rgb(text.colour) : over(text.colour, under));
    SetBkMode(dc, TRANSPARENT);
    // DT_VCENTER has an effect only together with DT_SINGLELINE, which is always added below.
    const UINT align = text.align == art::Align::Centre ? DT_CENTER | DT_VCENTER : DT_LEFT | DT_TOP;
    DrawTextW(dc, widen(text.text).c_str(), -1, &area, align | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

void paint(HDC dc, const art::Drawing& drawing, std::uint32_t* pixels) {
    for (const art::Shape& shape : drawing.shapes) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, art::Sky>) {
                    // With no pixels, the sky is skipped entirely; CopyAnimation::paint passes
                    // null here.
                    if (pixels == nullptr) return;
                    // Lets any GDI drawing still batched finish before the pixels are written
                    // directly, so the shape order holds.
                    GdiFlush();
                    paintSky(pixels, drawing.size, s);
                } else if constexpr (std::is_same_v<S, art::RoundedBox>) {
                    paintRoundedBox(dc, s);
                } else if constexpr (std::is_same_v<S, art::FilledRect>) {
                    const RECT r = toRect(s.rect);
                    const HBRUSH brush = CreateSolidBrush(rgb(s.fill));
                    FillRect(dc, &r, brush);
                    DeleteObject(brush);
                } else if constexpr (std::is_same_v<S, art::Dot>) {
                    Selected pen(dc, GetStockObject(NULL_PEN));
                    Selected brush(dc, CreateSolidBrush(rgb(s.fill)));
                    Ellipse(dc, px(s.centre.x - s.radius), px(s.centre.y - s.radius), px(s.centre.x + s.radius) + 1,
                            px(s.centre.y + s.radius) + 1);
                } else if constexpr (std::is_same_v<S, art::Curve>) {
                    Selected pen(dc, penOf(s.pen));
                    const POINT points[4] = {toPoint(s.points[0]), toPoint(s.points[1]), toPoint(s.points[2]),
                                             toPoint(s.points[3])};
                    PolyBezier(dc, points, 4);
                } else if constexpr (std::is_same_v<S, art::Polygon>) {
                    std::vector<POINT> points;
                    for (art::PointF p : s.points) points.push_back(toPoint(p));
                    Selected pen(dc, penOf(s.pen));
                    Selected brush(dc, CreateSolidBrush(rgb(s.fill)));
                    Polygon(dc, points.data(), static_cast<int>(points.size()));
                } else if constexpr (std::is_same_v<S, art::Line>) {
                    Selected pen(dc, penOf(s.pen));
                    MoveToEx(dc, px(s.from.x), px(s.from.y), nullptr);
                    LineTo(dc, px(s.to.x), px(s.to.y));
                } else if constexpr (std::is_same_v<S, art::Text>) {
                    paintText(dc, s);
                }
            },
            shape);
    }
    // Flushes again so the DIB's memory holds every shape before the caller uses the bitmap.
    GdiFlush();
}

HBITMAP toBitmap(const art::Drawing& drawing) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = drawing.size.width;
    // A negative height makes row 0 the first in memory, matching the y * width indexing in
    // paintSky.
    info.bmiHeader.biHeight = -drawing.size.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap is selected out again before DeleteDC, so it survives for the caller.
    const HGDIOBJ old = SelectObject(dc, bitmap);
    paint(dc, drawing, static_cast<std::uint32_t*>(bits));
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

}  // namespace shell::win32
