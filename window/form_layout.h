// Where the parts of the main window sit, for each generation of the program, in pixels. Places
// inside Panel1 are relative to the panel. Every platform's window is built from these.
#pragma once

#include <array>

namespace shell {

// Which of the two windows: the current generation's or the older one's.
enum class Generation { Current, Legacy };

struct Point {
    int x = 0, y = 0;
};

struct Size {
    int width = 0, height = 0;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int left() const { return x; }
    int top() const { return y; }
    int right() const { return x + width - 1; }  // the last column inside
    int bottom() const { return y + height - 1; }
};

struct StaticTextPlace {
    Rect rect;
    int fontPixels;  // height of the fixed-pitch font
    bool red;
};

struct FormLayout {
    Size outer;  // the window with its frame
    Rect shape1, image1, panel1;
    Size banner;  // the bitmap, drawn unscaled from Image1's top left corner
    std::array<StaticTextPlace, 3> staticTexts;
    Rect progressBar1, progressBar2, animate1;
    Point label1, label2, label4;
    Rect rxMemo;
    bool rxMemoScrollBar;
};

const FormLayout& formLayout(Generation generation);

// The web address the three static texts spell, in three parts; the middle one is red.
inline constexpr std::array<const char*, 3> kWebAddress = {"www.", "stbx", ".example"};

// Where the three static texts go, given the width of each text in its font. Where the font is
// narrower than the places, each text is cut to its own width (one pixel to spare) and the three
// close up against the right end of the last place, so that the white behind them hugs the address.
std::array<Rect, 3> placeWebAddress(const FormLayout& layout, const std::array<int, 3>& textWidths);

// The window's client area for a frame of the given size: the layout's outer size less the frame,
// never smaller than what the parts need (the log's far corner).
Size clientSize(const FormLayout& layout, Size frame);

}  // namespace shell
