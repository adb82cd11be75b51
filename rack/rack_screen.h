// The rack's screen as a model, free of any terminal: a row per box position, fed by what each
// position's headless run says (its events) and how its process ended; the rows and the totals as
// text (with the terminal's colours, or plain), and the exit status of the whole rack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "rack/rack_file.h"
#include "rack/run_events.h"
#include "rack/upload_rate.h"

namespace shell {

enum class PositionState { Waiting, Checking, Sending, WritingFlash, Done, Refused, Failed, Stopped };

// "waiting for a box", "checking", "sending", "writing flash", "done", "refused", "failed", "stopped"
std::string_view stateText(PositionState state);

// How a position's program ended: its exit status, or that it did not end by itself.
struct RunEnd {
    int status = 0;
    // Empty: the program ended by itself. Else what happened to it ("the program crashed (signal 11,
    // Segmentation fault)", "the program could not be started"): the box may be half-written.
    std::string crash;
};

struct RackRow {
    RackPosition position;
    PositionState state = PositionState::Waiting;
    std::string model;
    std::optional<UploadProgress> upload;
    UploadRate rate;
    // The last ending: its status and what decided it.
    std::optional<int> lastStatus;
    std::string lastText;
    int done = 0, failed = 0;  // boxes (attempts) that ended so far
    std::optional<int> firstFailure;  // the status of the first attempt that did not succeed
    bool attemptBegun = false;  // in the run going on (or the last)
};

class RackScreen {
public:
    explicit RackScreen(std::vector<RackPosition> positions);

    // A program was started for the position: it waits for a box.
    void runStarted(std::size_t position);
    void event(std::size_t position, const RunEvent& event);
    // The program ended. stopAsked: the rack was told to stop (Ctrl-C).
    void runEnded(std::size_t position, const RunEnd& end, bool stopAsked);

    const std::vector<RackRow>& rows() const { return rows_; }
    // 0 when every attempt succeeded, else the status of the first position (in the file's
    // order) with one that did not.
    int exitStatus() const;

private:
    std::vector<RackRow> rows_;
};

struct ScreenText {
    bool colour = true;   // the terminal's colours
    bool counts = false;  // --loop: each row counts its boxes done and failed
    std::size_t width = 120;  // the lines are cut to this
};

// The rows (a heading first) and the totals line.
std::vector<std::string> screenLines(const RackScreen& screen, const ScreenText& text);
std::string totalsLine(const RackScreen& screen, bool colour);
// One row as one line, for an output that is not a terminal: "box1 /dev/ttyUSB0: sending, ...";
// counts: with the boxes done and failed (--loop).
std::string changeLine(const RackRow& row, bool counts = false);

}  // namespace shell
