// The whole downloader (native software mode, a 12-block image) against a box whose every byte
// comes from the fuzzer, on the virtual clock. No crash, no undefined behaviour, no wait without
// end: once the box was taken on, the attempt ends within a bound; the image file is closed; and
// the upgrade is reported as done only when the box's bytes really held every expected answer.
#include <cstdint>
#include <string>
#include <vector>

#include "current/downloader.h"
#include "fuzz_support.h"
#include "keywords.h"
#include "scripted_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "tests/current_test_files.h"

namespace {

constexpr int kBlocks = 12;

// A working folder with the mode's include file (the tests' one, native software mode) and its image.
void prepareFolder() {
    fuzz::enterFolderOnce("stb-fuzz-current", [] {
        return fuzz::Files{{"inc/native.inc", current_test::IncludeLines{}.text()},
                           {"image.bin", std::string(kBlocks * 1024 - 10, '\x5A')}};
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    prepareFolder();
    fuzz::ScriptedBox box(data, size);
    sim::VirtualLink link(&box);
    sim::VirtualDesk desk(link);
    current::Downloader downloader(desk, link);
    desk.attach(downloader);
    desk.onQuestion = [](std::string_view) { return false; };  // go on after an address mismatch

    desk.create();
    desk.typeAt(500, config::kModeKeywords[1]);
    // Each chunk feeds one turn of the PC; a turn costs at most a tick, the reads of one step and
    // the no-answer bound.
    const std::int64_t bound = 40'000 + static_cast<std::int64_t>(box.chunks()) * 8'000 + kBlocks * 1'000;
    const bool closed = desk.runUntilClosed(bound);

    fuzz::checkEnded(desk, closed);
    fuzz::check(desk.dialogsAfterClose.empty() || desk.closed(), "a box after the close");

    fuzz::checkSuccessEarned(desk, "Congraturation! Software Upgrade OK !!!!", box, [] {
        std::vector<std::string> expected = {std::string("ACK") + '\x02'};
        for (int block = 1; block <= kBlocks; ++block) {
            expected.emplace_back("ok.");
            if (block == 11) expected.emplace_back("1");
        }
        expected.insert(expected.end(), {"CRC OK. : DownLoad", std::string(1, '\x1F'), "CRC OK. : Ram Image", "@", "@",
                                         fuzz::shortestReport("CRC OK. : Flash image !!"),
                                         fuzz::shortestReport("Update software version!!!"), std::string(1, '\x1E'),
                                         fuzz::shortestReport("CRC OK. : Version Table !!")});
        return expected;
    });
    return 0;
}
