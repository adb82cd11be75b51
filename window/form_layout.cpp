/*
 * Holds the two fixed window layouts, picks one by generation, and derives from a layout where the
 * three web-address texts go and how large the client area must be.
 */
#include "window/form_layout.h"

#include <algorithm>

namespace shell {

namespace {

// Differs from kLegacy in the outer size, the static texts' places and font sizes, and an RxMemo
// that is taller and has a scroll bar.
const FormLayout kCurrent{
    .outer = {568, 710},
    .shape1 = {8, 8, 537, 113},
    .image1 = {24, 16, 505, 97},
    .panel1 = {8, 132, 537, 129},
    .banner = {505, 97},
    .staticTexts = {{{{362, 88, 40, 20}, 16, false}, {{402, 88, 40, 20}, 16, true}, {{442, 88, 78, 20}, 16, false}}},
    .progressBar1 = {84, 20, 337, 16},
    .progressBar2 = {84, 44, 337, 16},
    .animate1 = {76, 60, 385, 61},
    .label1 = {16, 20},
    .label2 = {16, 44},
    .label4 = {428, 20},
    .rxMemo = {8, 272, 537, 401},
    .rxMemoScrollBar = true,
};

const FormLayout kLegacy{
    .outer = {559, 435},
    .shape1 = {8, 8, 537, 113},
    .image1 = {24, 16, 505, 97},
    .panel1 = {8, 132, 537, 129},
    .banner = {505, 97},
    .staticTexts = {{{{344, 88, 76, 19}, 16, false}, {{416, 88, 28, 19}, 11, true}, {{442, 88, 76, 19}, 11, false}}},
    .progressBar1 = {84, 20, 337, 16},
    .progressBar2 = {84, 44, 337, 16},
    .animate1 = {76, 60, 385, 61},
    .label1 = {16, 20},
    .label2 = {16, 44},
    .label4 = {428, 20},
    .rxMemo = {8, 272, 537, 129},
    .rxMemoScrollBar = false,
};

}  // namespace

const FormLayout& formLayout(Generation generation) {
    // Any generation other than Legacy gets kCurrent.
    return generation == Generation::Legacy ? kLegacy : kCurrent;
}

std::array<Rect, 3> placeWebAddress(const FormLayout& layout, const std::array<int, 3>& textWidths) {
    std::array<Rect, 3> places{};
    // Texts are laid right to left from one past the last place's right edge. For kCurrent with
    // text widths {30, 40, 50}: right starts at 520; text 2 takes min(78, 51) = 51, giving x 469;
    // text 1 takes min(40, 41) = 40, giving x 429; text 0 takes 31, giving x 398. A text wider
    // than its place is cut to the place's width.
    int right = layout.staticTexts[2].rect.right() + 1;
    // Counts down from 2 to 0 and stops there without the unsigned index wrapping.
    for (std::size_t i = places.size(); i-- > 0;) {
        const Rect& place = layout.staticTexts[i].rect;
        const int width = std::min(place.width, textWidths[i] + 1);
        places[i] = {right - width, place.y, width, place.height};
        right -= width;
    }
    return places;
}

// For kLegacy with a 16 by 39 frame: 543 by 396 is raised to 545 by 401, one past RxMemo's last
// column and row.
Size clientSize(const FormLayout& layout, Size frame) {
    return {std::max(layout.outer.width - frame.width, layout.rxMemo.right() + 1),
            std::max(layout.outer.height - frame.height, layout.rxMemo.bottom() + 1)};
}

}  // namespace shell
