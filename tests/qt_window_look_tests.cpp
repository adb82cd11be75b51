// How the window's texts sit, headless: the byte counts always show whole in Label4, and the three
// static texts spell the web address side by side, each wide enough for its text.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <memory>

#include "platform/linux/qt/fit_label.h"
#include "platform/linux/qt/main_frm.h"
#include "sim/virtual_link.h"

namespace {

using shell::qt::Generation;
using shell::qt::TForm1;

TEST(WindowLook, ByteCountsOfAnyImageShowWholeInLabel4) {
    TForm1 form(Generation::Current, "window", std::make_unique<sim::VirtualLink>());
    auto* label = dynamic_cast<shell::qt::FitLabel*>(form.Label4);
    ASSERT_NE(label, nullptr);
    for (const char* counts : {"( 0 / 0 )", "( 109568 / 205824 )", "( 16777216 / 16777216 )"}) {
        SCOPED_TRACE(counts);
        label->setText(counts);
        const QFont fitted = label->fittedFont();
        EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(counts), label->contentsRect().width());
        EXPECT_GE(fitted.pointSizeF(), 5.5);
        // Inside the panel, and never smaller than needed.
        EXPECT_LE(label->geometry().right(), form.Panel1->contentsRect().right());
        if (QFontMetricsF(label->font()).horizontalAdvance(counts) <= label->contentsRect().width()) {
            EXPECT_EQ(fitted, label->font());
        }
    }
}

TEST(WindowLook, TheWebAddressReadsAsOneAcrossItsThreeTexts) {
    for (Generation generation : {Generation::Current, Generation::Legacy}) {
        TForm1 form(generation, "window", std::make_unique<sim::VirtualLink>());
        const auto& place = shell::qt::formLayout(generation).staticTexts;
        EXPECT_EQ(form.StaticText[2]->geometry().right(), place[2].rect.right());
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            QLabel* text = form.StaticText[i];
            EXPECT_EQ(text->geometry().top(), 88);
            EXPECT_GE(text->width(), text->sizeHint().width());
            if (i > 0) {
                EXPECT_EQ(form.StaticText[i - 1]->geometry().right() + 1, text->geometry().left());
            }
        }
    }
}

}  // namespace
