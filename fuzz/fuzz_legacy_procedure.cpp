// The whole legacy downloader (normal or supervisor mode, as the first byte says) against a box
// whose every byte comes from the fuzzer, on the virtual clock. No crash, no undefined behaviour,
// no wait without end; the image file is closed; and the upgrade is reported as done only when
// the box's bytes really held the answer, the sync characters and the three reports.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "scripted_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

namespace {

constexpr int kNormalBlocks = 12;
constexpr int kSupervisorBlocks = 64 + kNormalBlocks;

// A working folder with install.inc and rom.bin.
void prepareFolder() {
    fuzz::enterFolderOnce("stb-fuzz-legacy", [] {
        return fuzz::Files{{"install.inc", "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n"},
                           {"rom.bin", std::string(65'536 + kNormalBlocks * 1024 - 10, '\x5A')}};
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    prepareFolder();
    const bool supervisor = (data[0] & 1) != 0;
    fuzz::ScriptedBox box(data + 1, size - 1);
    sim::VirtualLink link(&box);
    sim::VirtualDesk desk(link);
    legacy::LegacyDownloader downloader(desk, link);
    desk.attach(downloader);

    if (supervisor) desk.typeAt(300, config::kSupervisorKeyword);
    desk.create();
    const int blocks = supervisor ? kSupervisorBlocks : kNormalBlocks;
    // Every read is read once: each step costs a bounded number of time-outs.
    const std::int64_t bound = 60'000 + static_cast<std::int64_t>(box.chunks()) * 8'000 + blocks * 1'000;
    const bool closed = desk.runUntilClosed(bound);

    fuzz::checkEnded(desk, closed);

    fuzz::checkSuccessEarned(desk, "Software Upgrade OK !!!!", box, [blocks] {
        // Both accepted forms of the first two reports share these characters; the flash report
        // must at least say "CRC OK.".
        std::vector<std::string> expected = {"ACK"};
        for (int k = 1; k <= blocks / 11; ++k) expected.emplace_back(1, "1234567890"[(k - 1) % 10]);
        expected.insert(expected.end(), {"RC OK. : DownLoad", "RC OK. : Ram Image", "CRC OK."});
        return expected;
    });
    return 0;
}
