// stb-sim: a simulated set-top box behind a pseudo-terminal. Its first line on standard output is
// the device to give the downloader as DOWNLOADER_COM1; it then runs the chosen box model in real
// time until it is stopped (Ctrl-C, SIGTERM) or a limit given on the command line is reached.
// With --summary it ends by writing one JSON line of what went over the line, for scripts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/box_factory.h"
#include "sim/box_options.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/pty_runner.h"

namespace {

// Writes the help text, then one line for each box model with its name padded to ten columns; %.*s
// prints each string_view by its length, because its text need not end in a terminator.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: stb-sim [--box MODEL] [--set KEY=VALUE]... [--trace] [--record FILE]\n"
                 "               [--exit-after-idle SECONDS] [--duration SECONDS] [--baud RATE]\n"
                 "               [--adapter-latency MS [--adapter-event-char C]] [--summary FILE]\n"
                 "\n"
                 "Prints the pseudo-terminal to use as DOWNLOADER_COM1 as its first line, then plays\n"
                 "the box until stopped.\n"
                 "  --box MODEL              the box model (default: recorder)\n"
                 "  --set KEY=VALUE          a setting of the box model; may be repeated\n"
                 "  --trace                  write every byte on the line to standard error\n"
                 "  --record FILE            write every byte the PC sends to FILE as it comes\n"
                 "  --exit-after-idle SECS   end once the PC has sent nothing for this long\n"
                 "  --duration SECS          end after this long\n"
                 "  --baud RATE              pace the line at RATE baud, ten bits a byte, both ways\n"
                 "                           (115200 is the box's); without it the box hears each\n"
                 "                           byte at once and answers as fast as it can\n"
                 "  --adapter-latency MS     the box's bytes reach the PC as through a USB serial\n"
                 "                           adapter whose latency timer is MS milliseconds: held\n"
                 "                           until MS have passed since the first byte held, or a\n"
                 "                           USB packet (62 bytes) is full (16 is a usual default)\n"
                 "  --adapter-event-char C   that adapter hands on what it holds as soon as the\n"
                 "                           character C comes (the box ends its answers with '.'),\n"
                 "                           as common adapters do when the program's port settings\n"
                 "                           name C as their event character\n"
                 "  --summary FILE           at the end, write one JSON line to FILE: the box model,\n"
                 "                           bytes each way and lost, the blocks the box took and\n"
                 "                           whether it finished, and the upload from the PC's \"ok\"\n"
                 "                           to its last byte (moments in ms, bytes both ways, how\n"
                 "                           late the box's answered writes were on a paced line)\n"
                 "  --list                   list the box models and their settings\n"
                 "\nBox models:\n");
    for (const sim::BoxModel& model : sim::boxModels())
        std::fprintf(to, "  %-10.*s %.*s\n", static_cast<int>(model.name.size()), model.name.data(),
                     static_cast<int>(model.help.size()), model.help.data());
}

// Turns a count of seconds into whole milliseconds for the run limits; option names the flag in
// the error.
std::int64_t seconds(std::string_view option, const char* value) {
    char* end = nullptr;
    const double s = std::strtod(value, &end);
    // Refuses an empty value, trailing text ("5s") and negatives. 0 is accepted, and the runner
    // reaches a limit of 0 on its first pass.
    if (*value == '\0' || *end != '\0' || s < 0)
        throw std::invalid_argument(std::string(option) + " needs a number of seconds");
    // Truncates toward zero: "1.5" gives 1500 and "0.0009" gives 0.
    return static_cast<std::int64_t>(s * 1000.0);
}

int baud(const char* value) {
    char* end = nullptr;
    const long rate = std::strtol(value, &end, 10);
    // The whole value must be digits, so "9600x" fails because end stops at the x. Refusing 0
    // means --baud can only switch pacing on, since the runner reads 0 as unpaced. The cap keeps
    // the value within an int.
    if (*value == '\0' || *end != '\0' || rate <= 0 || rate > 100'000'000)
        throw std::invalid_argument("--baud needs a positive whole number of bits a second");
    return static_cast<int>(rate);
}

std::int64_t adapterLatencyNs(const char* value) {
    char* end = nullptr;
    const double ms = std::strtod(value, &end);
    // !(ms >= 0) refuses negatives and also NaN, because every comparison with NaN is false; the
    // 10,000 ms cap keeps the product far inside int64.
    if (*value == '\0' || *end != '\0' || !(ms >= 0) || ms > 10'000)
        throw std::invalid_argument("--adapter-latency needs a number of milliseconds");
    // Rounds to the nearest nanosecond: "16" gives 16,000,000, and "0.0000004" gives 0.4 + 0.5 =
    // 0.9, truncated to 0, which means no adapter.
    return static_cast<std::int64_t>(ms * 1e6 + 0.5);
}

// Takes exactly one byte, so a character that UTF-8 writes in several bytes sets value[1] and is
// refused.
std::uint8_t adapterEventChar(const char* value) {
    if (value[0] == '\0' || value[1] != '\0')
        throw std::invalid_argument("--adapter-event-char needs one character");
    return static_cast<std::uint8_t>(value[0]);
}

// The blocks the box took and whether its part of the upgrade is done; for a model that has none,
// blocks is negative.
struct BoxProgress {
    int blocks = -1;
    bool finished = false;
};

// Reads progress only from the two models it knows, through dynamic_cast. Any other box, the
// recorder among them, gives blocks -1, which the summary writes as null.
BoxProgress progressOf(const sim::Box& box) {
    if (const auto* current = dynamic_cast<const sim::CurrentBox*>(&box))
        return {current->record().blocksAccepted, current->record().finished};
    if (const auto* legacy = dynamic_cast<const sim::LegacyBox*>(&box))
        return {legacy->blocksAccepted, legacy->finished};
    return {};
}

// Nanoseconds as fractional milliseconds for the summary, not truncated to whole ones.
double msOf(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

// One JSON line; a figure that does not apply is null.
void writeSummary(std::FILE* to, const std::string& model, const sim::LineTally& tally, const BoxProgress& progress) {
    // The keys come in a fixed order and the line ends in a newline, so each summary is one line a
    // script can parse.
    std::fprintf(to, "{\"box\": \"%s\", \"from_pc\": %llu, \"to_pc\": %llu, \"lost\": %llu", model.c_str(),
                 static_cast<unsigned long long>(tally.fromPc), static_cast<unsigned long long>(tally.toPc),
                 static_cast<unsigned long long>(tally.lost));
    if (progress.blocks >= 0)
        std::fprintf(to, ", \"blocks\": %d, \"finished\": %s", progress.blocks, progress.finished ? "true" : "false");
    else
        std::fprintf(to, ", \"blocks\": null, \"finished\": null");
    // Until a read starting with the upload mark is seen, all four upload figures are null
    // together.
    if (tally.uploadStartNs)
        std::fprintf(to,
                     ", \"upload_start_ms\": %.3f, \"upload_end_ms\": %.3f, \"upload_bytes\": %llu, "
                     "\"upload_late_ms\": %.3f",
                     msOf(*tally.uploadStartNs), msOf(tally.uploadEndNs),
                     static_cast<unsigned long long>(tally.uploadBytes), msOf(tally.uploadLateNs));
    else
        std::fprintf(to, ", \"upload_start_ms\": null, \"upload_end_ms\": null, \"upload_bytes\": null, "
                         "\"upload_late_ms\": null");
    std::fprintf(to, "}\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults: the recorder box, an unpaced line, no adapter and no limits (-1).
    std::string model = "recorder";
    sim::BoxOptions settings;
    sim::PtyRunOptions run;
    // Both generations start their upload with "ok".
    run.uploadMark = "ok";
    std::string summaryPath;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            // Takes the next argument as this option's value and advances i, so the loop does not
            // read it as an option. A flag with no value after it throws invalid_argument, which
            // prints the usage and returns 2.
            auto value = [&]() -> const char* {
                if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
                return argv[++i];
            };
            // A repeated option keeps its last value, except --set, whose settings add up.
            if (arg == "--box") model = value();
            else if (arg == "--set") settings.add(value());
            else if (arg == "--trace") run.trace = true;
            else if (arg == "--record") run.recordPath = value();
            else if (arg == "--exit-after-idle") run.exitAfterIdleMs = seconds(arg, value());
            else if (arg == "--duration") run.durationMs = seconds(arg, value());
            else if (arg == "--baud") run.baud = baud(value());
            else if (arg == "--adapter-latency") run.adapterLatencyNs = adapterLatencyNs(value());
            else if (arg == "--adapter-event-char") run.adapterEventChar = adapterEventChar(value());
            else if (arg == "--summary") summaryPath = value();
            else if (arg == "--list" || arg == "--help" || arg == "-h") {
                // Help goes to standard output with status 0, and any arguments after it are not
                // read.
                usage(stdout);
                return 0;
            } else {
                throw std::invalid_argument("unknown option " + std::string(arg));
            }
        }
        // Checked after every argument is read, so the two flags may come in either order; a
        // latency that rounds to 0 also fails here.
        if (run.adapterEventChar && run.adapterLatencyNs == 0)
            throw std::invalid_argument("--adapter-event-char needs --adapter-latency");
        // The box and the summary file are made before the pseudo-terminal, so if either throws,
        // the program ends before it prints any device path.
        std::unique_ptr<sim::Box> box = sim::makeBox(model, settings);
        // Closes the summary file on every way out of the try block; fclose is never given an
        // empty pointer.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> summary(nullptr, &std::fclose);
        if (!summaryPath.empty()) {
            summary.reset(std::fopen(summaryPath.c_str(), "w"));
            if (!summary) throw std::runtime_error("cannot create " + summaryPath);
        }
        // Throws std::system_error when no pair can be opened, which ends with status 1.
        sim::PtyPair pty;
        // The slave path is the only thing on standard output, on its first line; everything else
        // goes to standard error.
        std::printf("%s\n", pty.slavePath().c_str());
        // Flushed at once: when standard output is a pipe it is buffered, and a script waiting for
        // the path would wait until the run ends.
        std::fflush(stdout);
        std::fprintf(stderr, "stb-sim: %s box on %s\n", model.c_str(), pty.slavePath().c_str());
        sim::LineTally tally;
        // Returns on a signal, a limit or the box hanging up; tally collects the counts for the
        // summary.
        const int status = sim::runBoxOnPty(*box, pty, run, &tally);
        // Written only after the run, so the box's progress is its final state.
        if (summary) writeSummary(summary.get(), model, tally, progressOf(*box));
        return status;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "stb-sim: %s\n", e.what());
        usage(stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stb-sim: %s\n", e.what());
        return 1;
    }
}
