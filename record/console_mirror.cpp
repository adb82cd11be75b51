#include "record/console_mirror.h"

#include <atomic>
#include <memory>
#include <string>

#include "record/background_writer.h"
#include "record/record_files.h"

namespace shell {

namespace {

constexpr const char* kOutputLine = "standard output line";
constexpr const char* kErrorLine = "standard error line";
constexpr const char* kProgressLine = "progress line";

// One writer for both streams, so that a box never shows before the log lines that came first.
class ConsoleWriter {
public:
    void end() {
        const BackgroundWriter::Undone undone = writer_.finish(kConsoleEndBound);
        if (undone.empty()) return;
        std::string said = "console: not written within " + std::to_string(kConsoleEndBound.count() / 1000) + " s:";
        const char* separator = " ";
        for (const auto& [kind, count] : undone) {
            said += separator + std::to_string(count) + ' ' + kind + (count == 1 ? "" : "s");
            separator = ", ";
        }
        sayAtTheEnd(said + '.');
    }

    void write(RecordFiles::Stream stream, std::string line) {
        writer_.post(stream == RecordFiles::Stream::Output ? kOutputLine : kErrorLine,
                     [shown = progress_, stream, line = std::move(line), gone = gone_] {
                         const bool output = stream == RecordFiles::Stream::Output;
                         std::atomic<bool>& thisGone = output ? gone->output : gone->error;
                         if (thisGone) return;
                         // Above the progress line: it goes, the line is written, it comes back.
                         const std::string text = *shown;
                         if (!text.empty()) showProgress(*shown, "");
                         const bool written = platformRecordFiles().writeStream(stream, line);
                         if (!text.empty()) showProgress(*shown, text);
                         if (written) return;
                         // The reader went away (a pipe into head, a closed terminal): nothing more
                         // goes there, and the upgrade goes on; its record is written as ever.
                         thisGone = true;
                         if (output && !gone->error)
                             gone->error = !platformRecordFiles().writeStream(
                                 RecordFiles::Stream::Error,
                                 "console: standard output was closed: the log is no longer written there; the "
                                 "upgrade goes on and its record is kept.\n");
                     });
    }

    void setProgress(std::string text) {
        writer_.post(kProgressLine, [shown = progress_, text = std::move(text)] { showProgress(*shown, text); });
    }

    bool written(std::chrono::milliseconds bound) { return writer_.waitIdle(bound); }

private:
    // Which streams stopped taking lines; shared with the jobs, which may outlive the writer.
    struct Gone {
        std::atomic<bool> output{false}, error{false};
    };
    std::shared_ptr<Gone> gone_ = std::make_shared<Gone>();

    // Replaces the line shown (`shown`, only ever touched by the writer's jobs): back to its start,
    // the text, and blanks over what is left of a longer one.
    static void showProgress(std::string& shown, const std::string& text) {
        if (text.empty() && shown.empty()) return;
        std::string line = "\r" + text;
        if (shown.size() > text.size()) line += std::string(shown.size() - text.size(), ' ') + '\r' + text;
        platformRecordFiles().writeStream(RecordFiles::Stream::Error, line);
        shown = text;
    }

    BackgroundWriter writer_;
    std::shared_ptr<std::string> progress_ = std::make_shared<std::string>();
};

ConsoleWriter& console() {
    // Made at the first line and never destroyed (a record's writer let go at the end may still
    // hand it a line); ended with the program's static objects, after which lines are dropped.
    static ConsoleWriter& writer = *new ConsoleWriter;
    static const struct Ender {
        ~Ender() { writer.end(); }
    } ender;
    return writer;
}

}  // namespace

void printLogLine(std::string_view line) {
    console().write(RecordFiles::Stream::Output, std::string(line) + '\n');
}

void printBox(std::string_view kind, std::string_view text) {
    console().write(RecordFiles::Stream::Error, std::string(kind) + ": " + std::string(text) + '\n');
}

void printNote(std::string_view text) { console().write(RecordFiles::Stream::Error, std::string(text) + '\n'); }

void showProgressLine(std::string_view text) { console().setProgress(std::string(text)); }

void clearProgressLine() { console().setProgress(std::string()); }

bool consoleWritten(std::chrono::milliseconds bound) { return console().written(bound); }

void sayAtTheEnd(std::string_view text) {
    BackgroundWriter last;
    last.post("note", [line = std::string(text) + '\n'] {
        platformRecordFiles().writeStream(RecordFiles::Stream::Error, line);
    });
    last.finish(std::chrono::milliseconds(500));
}

}  // namespace shell
