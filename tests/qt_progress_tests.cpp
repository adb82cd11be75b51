// The progress display of the real window under a block loop faster than the screen: whatever it
// leaves out on the way, it ends on the loop's last values (headless).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qt_test_support.h"
#include "platform/linux/qt/main_frm.h"
#include "sim/virtual_link.h"

namespace {

using shell::qt::Generation;
using shell::qt::TForm1;

TEST(QtProgressDisplay, AFastBlockLoopEndsOnItsLastValues) {
    TForm1 form(Generation::Current, "progress", std::make_unique<sim::VirtualLink>());
    form.showCentred();
    constexpr int kBlocks = 3000;
    std::string last;
    for (int j = 0; j < kBlocks; ++j) {
        form.setDownloadProgress((j + 1) * 100 / kBlocks);
        last = "( " + std::to_string((j + 1) * 1024) + " / " + std::to_string(kBlocks * 1024) + " )";
        form.setByteCounts(last);
        form.serviceEvents();
    }
    // The last values show by the end of the frame, as soon as events run.
    EXPECT_TRUE(qt_test::waitUntil(
        [&] { return form.Label4->text().toStdString() == last && form.ProgressBar1->value() == 100; }))
        << form.Label4->text().toStdString() << " " << form.ProgressBar1->value();

    form.close();
}

}  // namespace
