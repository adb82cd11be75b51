// Where the parts of the main window sit, for each generation of the program. Places inside Panel1
// are relative to the panel.
#pragma once

#include <QRect>
#include <QSize>
#include <array>

namespace shell::qt {

enum class Generation { Current, Legacy };

struct StaticTextPlace {
    QRect rect;
    int fontPixels;  // height of the fixed-pitch font
    bool red;
};

struct FormLayout {
    QSize outer;  // the window with its frame
    QRect shape1, image1, panel1;
    QSize banner;  // the bitmap, drawn unscaled from Image1's top left corner
    std::array<StaticTextPlace, 3> staticTexts;
    QRect progressBar1, progressBar2, animate1;
    QPoint label1, label2, label4;
    QRect rxMemo;
    bool rxMemoScrollBar;
};

const FormLayout& formLayout(Generation generation);

// The web address the three static texts spell, in three parts; the middle one is red.
inline constexpr std::array<const char*, 3> kWebAddress = {"www.", "stbx", ".example"};

}  // namespace shell::qt
