// The processor cost of the download procedure itself: whole upgrades by current::Downloader on
// the virtual clock (sim::VirtualLink, sim::VirtualDesk) against the simulated box
// (sim::CurrentBox), from the typed mode word to the success message. Waits cost no real time
// here, so what is measured is the procedure code, the simulated box and the virtual window.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "current/downloader.h"
#include "keywords.h"
#include "sim/current_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMode = 3;  // application software 1
const std::string kSuccess = "Congraturation! Software Upgrade OK !!!!";

// The operator's folder: the mode's include file and an image of the given size; the program
// reads them from its working folder.
class OperatorFolder {
public:
    explicit OperatorFolder(std::size_t imageBytes)
        : previous_(fs::current_path()), dir_(fs::temp_directory_path() / ("stb-bench-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "inc");
        std::ofstream(dir_ / "inc" / "app1.inc", std::ios::binary)
            << "001B2C\r\n01.02\r\n01.00\r\n01.00\r\n02.00\r\n01.00\r\n01.00\r\n05119\r\n---\r\nimage.bin\r\n3\r\n"
               "0x80010000\r\n";
        std::vector<char> image(imageBytes);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + i / 1024 + 3);
        std::ofstream(dir_ / "image.bin", std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        fs::current_path(dir_);
    }
    ~OperatorFolder() {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    OperatorFolder(const OperatorFolder&) = delete;
    OperatorFolder& operator=(const OperatorFolder&) = delete;

private:
    fs::path previous_;
    fs::path dir_;
};

// Arg: the image size in KiB.
void WholeUpgradeOnTheVirtualLink(benchmark::State& state) {
    const auto kib = static_cast<std::size_t>(state.range(0));
    OperatorFolder folder(kib * 1024);
    for (auto _ : state) {
        sim::CurrentBox box;
        sim::VirtualLink link(&box);
        sim::VirtualDesk desk(link);
        current::Downloader downloader(desk, link);
        desk.attach(downloader);
        desk.create();
        desk.typeAt(500, config::kModeKeywords[kMode - 1]);
        const bool closed = desk.runUntilClosed(24 * 3'600'000);
        if (!closed || desk.dialogs.empty() || desk.dialogs.back().text != kSuccess) {
            state.SkipWithError("the upgrade did not succeed");
            break;
        }
        benchmark::DoNotOptimize(box.record().image.data());
    }
    const double mib = static_cast<double>(kib) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kib * 1024));
    // Seconds of processor time per MiB of image ("m" in the report: milliseconds).
    state.counters["cpu_per_MiB"] =
        benchmark::Counter(mib, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(WholeUpgradeOnTheVirtualLink)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
