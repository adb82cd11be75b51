// The window's own artwork, described once: the banner in Image1 and the frames of the file-copy
// animation Animate1, as shapes with their places, colours and texts. Each platform paints the
// shapes with its own drawing calls (QPainter, GDI); none of them knows what the pictures show.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "window/form_layout.h"

namespace shell::art {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;  // a: 255 opaque
};

struct PointF {
    double x = 0, y = 0;
};

struct RectF {
    double x = 0, y = 0, width = 0, height = 0;
};

struct Pen {
    Colour colour;
    double width = 1;  // 0: no outline
};

// The whole area in a diagonal blend from the top left to the bottom right, with a faint line of
// scanLine every scanEvery rows, as on a screen.
struct Sky {
    Colour from, to;
    Colour scanLine;
    int scanEvery = 3;
};

// A rectangle with rounded corners, filled from top to bottom in a blend (solid when both are
// the same).
struct RoundedBox {
    RectF rect;
    double radius = 0;
    Pen pen;
    Colour top, bottom;
};

struct FilledRect {
    RectF rect;
    Colour fill;
};

struct Dot {
    PointF centre;
    double radius = 0;
    Colour fill;
};

// A cubic Bézier curve with round ends.
struct Curve {
    std::array<PointF, 4> points;
    Pen pen;
};

struct Polygon {
    std::vector<PointF> points;
    Pen pen;
    Colour fill;
};

struct Line {
    PointF from, to;
    Pen pen;
};

enum class Typeface { Sans, Mono };
enum class Align { TopLeft, Centre };

struct Text {
    RectF rect;
    std::string text;
    Typeface typeface = Typeface::Sans;
    int pixels = 12;  // the font's height
    bool bold = false;
    bool italic = false;
    Colour colour;
    Align align = Align::TopLeft;
};

using Shape = std::variant<Sky, RoundedBox, FilledRect, Dot, Curve, Polygon, Line, Text>;

// Shapes painted in order, over the area's background.
struct Drawing {
    Size size;
    std::vector<Shape> shapes;
};

// The banner of the generation's window, of the layout's banner size.
Drawing banner(Generation generation);

// Animate1: a sheet flies from one folder to the other. It has kAnimationFrames frames, one every
// kAnimationFrameMs; it shows both folders at rest while stopped, and starts from the first frame
// when played. The drawing of one frame in an area of the given size (over the panel's colour).
inline constexpr int kAnimationFrames = 34;
inline constexpr int kAnimationFrameMs = 60;
Drawing copyAnimationFrame(Size area, int frame, bool playing);

// A point on a cubic Bézier curve, at t from 0 to 1.
PointF bezierAt(const std::array<PointF, 4>& c, double t);

}  // namespace shell::art
