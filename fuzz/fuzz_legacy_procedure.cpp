// The whole legacy downloader (normal or supervisor mode, as the first byte says) against a box
// whose every byte comes from the fuzzer, on the virtual clock. No crash, no undefined behaviour,
// no wait without end; the image file is closed; and the upgrade is reported as done only when
// the box's bytes really held the answer, the sync characters and the three reports.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "scripted_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

constexpr int kNormalBlocks = 12;
constexpr int kSupervisorBlocks = 64 + kNormalBlocks;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

void prepareFolder() {
    static const bool done = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("stb-fuzz-legacy-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::current_path(dir);
        std::ofstream("install.inc", std::ios::binary) << "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";
        std::ofstream("rom.bin", std::ios::binary) << std::string(65'536 + kNormalBlocks * 1024 - 10, '\x5A');
        return true;
    }();
    (void)done;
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

    const bool takenOn = desk.timer1Interval() == 0;
    check(closed || !takenOn, "the attempt did not end within its bound");
    check(transfer::ImageFile::openCount() == 0, "the image file was left open");

    // STB_FUZZ_VERBOSE=1: how each input ended, for looking after the corpus.
    if (std::getenv("STB_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "%s | %s\n", desk.log.empty() ? "" : desk.log.back().c_str(),
                     desk.dialogs.empty() ? "" : desk.dialogs.back().text.c_str());
    const bool upgraded = !desk.dialogs.empty() && desk.dialogs.back().text == "Software Upgrade OK !!!!";
    if (upgraded) {
        // Both accepted forms of the first two reports share these characters; the flash report
        // must at least say "CRC OK.".
        std::vector<std::string> expected = {"ACK"};
        for (int k = 1; k <= blocks / 11; ++k) expected.emplace_back(1, "1234567890"[(k - 1) % 10]);
        expected.insert(expected.end(), {"RC OK. : DownLoad", "RC OK. : Ram Image", "CRC OK."});
        check(fuzz::holdsInOrder(box.sent(), expected), "success without every answer of the box");
        check(desk.closed(), "success with the window open");
    }
    return 0;
}
