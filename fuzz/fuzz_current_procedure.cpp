// The whole downloader (native software mode, a 12-block image) against a box whose every byte
// comes from the fuzzer, on the virtual clock. No crash, no undefined behaviour, no wait without
// end: once the box was taken on, the attempt ends within a bound; the image file is closed; and
// the upgrade is reported as done only when the box's bytes really held every expected answer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "current/downloader.h"
#include "keywords.h"
#include "scripted_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

constexpr int kBlocks = 12;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "oracle: %s\n", what);
    std::abort();
}

// A working folder with the mode's include file and its image, made once.
void prepareFolder() {
    static const bool done = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::temp_directory_path() / ("stb-fuzz-current-" + std::to_string(::getpid()));
        fs::create_directories(dir / "inc");
        fs::current_path(dir);
        std::ofstream("inc/native.inc", std::ios::binary)
            << "001B2C\r\n01.02\r\n01.00\r\n01.00\r\n02.00\r\n01.00\r\n01.00\r\n05119\r\n---\r\nimage.bin\r\n2\r\n"
               "0x80010000\r\n";
        std::ofstream("image.bin", std::ios::binary) << std::string(kBlocks * 1024 - 10, '\x5A');
        return true;
    }();
    (void)done;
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

    const bool takenOn = desk.timer1Interval() == 0;  // the poll stopped: a box answered
    check(closed || !takenOn, "the attempt did not end within its bound");
    check(transfer::ImageFile::openCount() == 0, "the image file was left open");
    check(desk.dialogsAfterClose.empty() || desk.closed(), "a box after the close");

    // STB_FUZZ_VERBOSE=1: how each input ended, for looking after the corpus.
    if (std::getenv("STB_FUZZ_VERBOSE") != nullptr)
        std::fprintf(stderr, "%s | %s\n", desk.log.empty() ? "" : desk.log.back().c_str(),
                     desk.dialogs.empty() ? "" : desk.dialogs.back().text.c_str());
    const bool upgraded = !desk.dialogs.empty() && desk.dialogs.back().text == "Congraturation! Software Upgrade OK !!!!";
    if (upgraded) {
        std::vector<std::string> expected = {std::string("ACK") + '\x02'};
        for (int block = 1; block <= kBlocks; ++block) {
            expected.emplace_back("ok.");
            if (block == 11) expected.emplace_back("1");
        }
        expected.insert(expected.end(), {"CRC OK. : DownLoad", std::string(1, '\x1F') , "CRC OK. : Ram Image", "@", "@",
                                         fuzz::shortestReport("CRC OK. : Flash image !!"),
                                         fuzz::shortestReport("Update software version!!!"), std::string(1, '\x1E'),
                                         fuzz::shortestReport("CRC OK. : Version Table !!")});
        check(fuzz::holdsInOrder(box.sent(), expected), "success without every answer of the box");
        check(desk.closed(), "success with the window open");
    }
    return 0;
}
