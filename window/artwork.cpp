/*
 * Builds the banner and the copy animation as lists of shapes to be painted in order, so a shape
 * covers those pushed before it. banner picks the colours, positions and titles by generation and
 * takes its size from formLayout. copyAnimationFrame draws two folders and, while playing, a sheet
 * flying in an arc between them. bezierAt evaluates the cubic curve that the cable follows and
 * places the bits along it.
 */
#include "window/artwork.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace shell::art {

namespace {

// A set-top box seen from the front, with its display and a lit power lamp.
void addBox(std::vector<Shape>& shapes, const RectF& r) {
    shapes.push_back(RoundedBox{r, 4, {{20, 20, 24}, 1}, {78, 80, 90}, {34, 35, 42}});
    // The display spans 38% to 70% of the box's width and 28% to 72% of its height. Its digits are
    // sized to 80% of the display's height.
    const RectF display{r.x + r.width * 0.38, r.y + r.height * 0.28, r.width * 0.32, r.height * 0.44};
    shapes.push_back(FilledRect{display, {8, 24, 28}});
    shapes.push_back(Text{display, "0100", Typeface::Mono, static_cast<int>(display.height * 0.8), true, false,
                          {90, 230, 210}, Align::Centre});
    const double middle = r.y + r.height / 2;
    shapes.push_back(Dot{{r.x + r.width * 0.14, middle}, 2.5, {80, 235, 90}});
    // Three slots sit at 76%, 83% and 90% of the width; each is 4 pixels tall and centred on the
    // middle line.
    for (int i = 0; i < 3; ++i)
        shapes.push_back(FilledRect{{r.x + r.width * (0.76 + i * 0.07), middle - 2, r.width * 0.045, 4}, {120, 122, 132}});
}

// A serial cable from the box off to the right, with bits travelling along it.
void addCable(std::vector<Shape>& shapes, PointF from, PointF to) {
    // The second control point makes the cable drop from the box. The third, 120 pixels left of
    // the end, brings the cable in nearly level.
    const std::array<PointF, 4> cable{from, PointF{from.x + 20, from.y + 30}, PointF{to.x - 120, to.y + 4}, to};
    shapes.push_back(Curve{cable, {{230, 230, 235}, 3}});
    const char* bits = "10110001";
    // The eight squares sit at t = 0.12, 0.22 … 0.82, with '1' yellow and '0' blue. Each is drawn
    // 9 to 4 pixels above its curve point, so it rides above the cable.
    for (int i = 0; i < 8; ++i) {
        const PointF at = bezierAt(cable, 0.12 + i * 0.1);
        const Colour colour = bits[i] == '1' ? Colour{255, 200, 60} : Colour{120, 200, 255};
        shapes.push_back(FilledRect{{at.x - 2.5, at.y - 9, 5, 5}, colour});
    }
}

void addTitle(std::vector<Shape>& shapes, const RectF& area, const char* title, const char* subtitle, int pixels) {
    const RectF shadow{area.x + 2, area.y + 2, area.width, area.height};
    // The shadow is pushed first and offset by 2 pixels, so the white title drawn next covers all
    // but its edge.
    shapes.push_back(Text{shadow, title, Typeface::Sans, pixels, true, true, {0, 0, 0, 110}, Align::TopLeft});
    shapes.push_back(Text{area, title, Typeface::Sans, pixels, true, true, {255, 255, 255}, Align::TopLeft});
    // The subtitle starts 6 pixels below the title's height, at half the title's size but never
    // under 9; a 24-pixel title gives a 12-pixel subtitle.
    const RectF below{area.x + 2, area.y + pixels + 6, area.width - 2, area.height - pixels - 6};
    shapes.push_back(
        Text{below, subtitle, Typeface::Sans, std::max(9, pixels / 2), false, false, {200, 228, 255}, Align::TopLeft});
}

void addFolder(std::vector<Shape>& shapes, PointF at, bool open) {
    const Pen edge{{140, 100, 20}, 1};
    const auto place = [&](std::initializer_list<PointF> points) {
        std::vector<PointF> placed;
        for (PointF p : points) placed.push_back({at.x + p.x, at.y + p.y});
        return placed;
    };
    // The back outline is 44 by 36 with a tab between x 14 and 30. The open front starts lower, at
    // y 14, and leans 4 pixels out to the left.
    shapes.push_back(Polygon{place({{0, 4}, {14, 4}, {18, 0}, {30, 0}, {30, 4}, {44, 4}, {44, 36}, {0, 36}}), edge,
                             {236, 190, 70}});
    if (open)
        shapes.push_back(Polygon{place({{-4, 14}, {40, 14}, {44, 36}, {0, 36}}), edge, {250, 214, 110}});
    else
        shapes.push_back(Polygon{place({{0, 10}, {44, 10}, {44, 36}, {0, 36}}), edge, {250, 214, 110}});
}

// The sheet turned by turn degrees about its centre, narrowed as it turns edge-on.
void addSheet(std::vector<Shape>& shapes, PointF centre, double turn) {
    const double angle = turn * std::numbers::pi / 180.0;
    // The factor is 1 face-on and 0.4 edge-on; at 60° it is 0.7. Only x is scaled, before the
    // rotation, so the sheet narrows across its own width.
    const double narrow = std::abs(std::cos(angle)) * 0.6 + 0.4;
    const double c = std::cos(angle), s = std::sin(angle);
    const auto place = [&](double x, double y) {
        x *= narrow;
        return PointF{centre.x + x * c - y * s, centre.y + x * s + y * c};
    };
    shapes.push_back(Polygon{{place(-9, -12), place(9, -12), place(9, 12), place(-9, 12)}, {{90, 90, 110}, 1},
                             {255, 255, 255}});
    for (int i = 0; i < 4; ++i)
        shapes.push_back(Line{place(-5, -7 + i * 5), place(5, -7 + i * 5), {{120, 150, 210}, 1}});
}

}  // namespace

PointF bezierAt(const std::array<PointF, 4>& c, double t) {
    const double u = 1 - t;
    // These are the Bernstein weights: t = 0 gives c[0], t = 1 gives c[3], and t = 0.5 weights the
    // four points 1/8, 3/8, 3/8, 1/8.
    const double a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
    return {a * c[0].x + b * c[1].x + d * c[2].x + e * c[3].x, a * c[0].y + b * c[1].y + d * c[2].y + e * c[3].y};
}

Drawing banner(Generation generation) {
    Drawing drawing{formLayout(generation).banner, {}};
    auto& shapes = drawing.shapes;
    const double right = drawing.size.width;
    if (generation == Generation::Legacy) {
        // The older generation's, in warm colours.
        shapes.push_back(Sky{{96, 28, 40}, {196, 104, 44}, {255, 255, 255, 14}, 3});
        addBox(shapes, {16, 22, 104, 32});
        // The cable ends at the drawing's right edge, so it runs off the banner.
        addCable(shapes, {106, 54}, {right, 92});
        addTitle(shapes, {146, 10, 350, 60}, "STB DownLoader", "serial firmware upgrade for older boxes", 24);
    } else {
        shapes.push_back(Sky{{20, 36, 92}, {28, 132, 150}, {255, 255, 255, 14}, 3});
        addBox(shapes, {16, 22, 112, 34});
        addCable(shapes, {112, 56}, {right, 92});
        addTitle(shapes, {150, 10, 350, 60}, "STB Serial DownLoader", "firmware upgrade over RS-232, 115200 baud", 24);
    }
    return drawing;
}

Drawing copyAnimationFrame(Size area, int frame, bool playing) {
    Drawing drawing{area, {}};
    const double w = area.width, h = area.height;
    // The folder outline is 44 wide, so the right folder ends at 88% of the width. Both folder
    // tops sit 16 pixels above the middle.
    const PointF from{w * 0.12, h / 2 - 16};
    const PointF to{w * 0.88 - 44, h / 2 - 16};
    addFolder(drawing.shapes, from, playing);
    addFolder(drawing.shapes, to, playing);
    // The sheet flies in an arc over the first frames and lands in the right folder; the last few
    // frames show both folders at rest before the next sheet.
    constexpr int kFlight = kAnimationFrames - 6;
    if (playing && frame >= 0 && frame < kFlight) {
        // t runs from 0 on the first frame to 1 on frame kFlight - 1, so the sheet reaches the
        // right folder on its last flying frame.
        const double t = static_cast<double>(frame) / (kFlight - 1);
        const double x = (from.x + 22) + t * ((to.x + 22) - (from.x + 22));
        // The arc peaks at t = 0.5, where y = 12, and both ends sit at h/2 - 2.
        const double y = h / 2 - 2 - std::sin(t * std::numbers::pi) * (h / 2 - 14);
        // The sheet makes one full turn over the flight.
        addSheet(drawing.shapes, {x, y}, t * 360.0);
    }
    return drawing;
}

}  // namespace shell::art
