// What the fault matrices of both generations share: how an attempt against a faulty box must end,
// a case of the table, and the checks every ending calls for, on the virtual desk and link.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/virtual_desk.h"

namespace fault_matrix {

// Polling: the box never gave a proper answer, the window polls on and nothing is logged.
// IdleLost: the port went away while idle: said once, the window stays open.
// Refused: a log line and its box before the upload, then the window closes.
// Failed: the upload's failure line, "Software Upgrade Fail !!!", the window closes.
// Upgraded: the success box, the closing line, the box got the image.
enum class End { Polling, IdleLost, Refused, Failed, Upgraded };

struct Expect {
    End end;
    std::string line = {};  // the failure line (Refused, Failed)
    std::string box = {};   // the refusal's box; empty: the line itself
};

// One row of a matrix: the box's settings changed by `setup`; `supervisor` for the legacy
// generation's supervisor mode.
template <class Settings>
struct Case {
    std::string name;
    std::function<void(Settings&)> setup;
    Expect expect;
    bool supervisor = false;
};

// How much the box had been sent when the failure line came (none when it did not come).
class SentAtFailure {
public:
    // `sentSize` tells how much the box has been sent so far.
    SentAtFailure(sim::VirtualDesk& desk, const Expect& expect, std::function<std::size_t()> sentSize) {
        desk.onLog = [this, line = expect.line, sentSize = std::move(sentSize)](const std::string& logged) {
            if (!value && !line.empty() && logged == line) value = sentSize();
        };
    }
    std::optional<std::size_t> value;
};

// The window still polls: no box, the poll timer runs.
inline void expectStillPolling(bool closed, const sim::VirtualDesk& desk) {
    EXPECT_FALSE(closed);
    EXPECT_TRUE(desk.dialogs.empty());
    EXPECT_NE(desk.timer1Interval(), 0) << "the poll stopped";
}

// A refusal or a failure: the window closed within the bound, the failure line last, its box (or
// the upload's failure box), and nothing sent to the box after the failure line.
inline void expectStopped(bool closed, const sim::VirtualDesk& desk, const Expect& expect,
                          const SentAtFailure& sentAtFailure, std::size_t sentNow) {
    ASSERT_TRUE(closed) << "not ended within the bound";
    ASSERT_FALSE(desk.log.empty());
    EXPECT_EQ(desk.log.back(), expect.line);
    const std::string shown = expect.end == End::Failed ? "Software Upgrade Fail !!!"
                              : expect.box.empty()      ? expect.line
                                                        : expect.box;
    ASSERT_FALSE(desk.dialogs.empty());
    EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", shown}));
    ASSERT_TRUE(sentAtFailure.value.has_value());
    EXPECT_EQ(sentNow, *sentAtFailure.value) << "sent to the box after the failure line";
}

// A success: the window closed within the bound with the success box and the closing line, and
// none of the failure lines was logged.
inline void expectUpgraded(bool closed, const sim::VirtualDesk& desk, const std::string& successBox,
                           const std::string& lastLine, const std::vector<std::string>& failureLines) {
    ASSERT_TRUE(closed) << "not ended within the bound";
    EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", successBox}));
    EXPECT_EQ(desk.log.back(), lastLine);
    for (const std::string& bad : failureLines) EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), bad), 0) << bad;
}

}  // namespace fault_matrix
