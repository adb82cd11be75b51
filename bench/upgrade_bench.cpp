// The processor cost of the download procedure itself: whole upgrades by current::Downloader on
// the virtual clock (sim::VirtualLink, sim::VirtualDesk) against the simulated box
// (sim::CurrentBox), from the typed mode word to the success message. Waits cost no real time
// here, so what is measured is the procedure code, the simulated box and the virtual window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "current/downloader.h"
#include "keywords.h"
#include "sim/current_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "tests/current_test_files.h"
#include "tests/on_desk.h"

namespace {

constexpr int kMode = 3;  // application software 1
const std::string kSuccess = "Congraturation! Software Upgrade OK !!!!";

// The operator's folder, made of the tests' files: the mode's include file and an image of the
// given size; the program reads them from its working folder.
class OperatorFolder {
public:
    explicit OperatorFolder(std::size_t imageBytes) {
        current_test::IncludeLines include;
        include.selector = "3";  // the application software 1 entry of the version table
        current_test::writeFile("inc/app1.inc", include.text());
        current_test::writeImage("image.bin", imageBytes);
    }

private:
    current_test::WorkingDir dir_{"stb-bench"};
};

// Arg: the image size in KiB.
void WholeUpgradeOnTheVirtualLink(benchmark::State& state) {
    const auto kib = static_cast<std::size_t>(state.range(0));
    OperatorFolder folder(kib * 1024);
    for (auto _ : state) {
        OnDesk<sim::CurrentBox, current::Downloader> run;
        auto& [box, link, desk, downloader] = run;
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
