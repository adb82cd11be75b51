// What the procedure targets share: the oracle's check, the working folder they read their files
// from, and the checks every attempt must pass once it is over.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "scripted_box.h"
#include "sim/virtual_desk.h"
#include "tests/current_test_files.h"
#include "transfer/image_file.h"

namespace fuzz {

// An oracle that does not hold ends the run as a crash, with what did not hold.
inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Enters the target's working folder (in TMPDIR, removed at the end), made the first time with the
// files `makeFiles` returns (paths relative to it). One target a program: one folder a process.
template <class MakeFiles>
void enterFolderOnce(const std::string& name, MakeFiles makeFiles) {
    static const current_test::WorkingDir dir(name);
    static const bool written = [&] {
        for (const auto& [path, text] : makeFiles()) current_test::writeFile(path, text);
        return true;
    }();
    (void)written;
}

// Once the attempt is over: a box that was taken on (the poll stopped) was done with within the
// bound, and the image file is closed. STB_FUZZ_VERBOSE=1 says how each input ended, for looking
// after the corpus.
inline void checkEnded(const sim::VirtualDesk& desk, bool closed) {
    const bool takenOn = desk.timer1Interval() == 0;
    check(closed || !takenOn, "the attempt did not end within its bound");
    check(transfer::ImageFile::openCount() == 0, "the image file was left open");
    if (std::getenv("STB_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "%s | %s\n", desk.log.empty() ? "" : desk.log.back().c_str(),
                     desk.dialogs.empty() ? "" : desk.dialogs.back().text.c_str());
}

// The success box was the last one: then the box must really have sent every answer
// `expectedAnswers` returns, in this order, and the window must have closed.
template <class ExpectedAnswers>
void checkSuccessEarned(const sim::VirtualDesk& desk, const std::string& successBox, const ScriptedBox& box,
                        ExpectedAnswers expectedAnswers) {
    if (desk.dialogs.empty() || desk.dialogs.back().text != successBox) return;
    check(holdsInOrder(box.sent(), expectedAnswers()), "success without every answer of the box");
    check(desk.closed(), "success with the window open");
}

}  // namespace fuzz
