/*
 * Keeps one RackRow per position and turns each position's runs into a state and counts.
 * runStarted resets the row for a new program, event moves it on as the headless run's parsed
 * events arrive, and runEnded settles the ending, counting a box only when an attempt had begun.
 * The rows feed three renderings: screenLines lays out a width-limited table with optional ANSI
 * colours, totalsLine sums all rows, and changeLine gives one plain line per row for output that
 * is not a terminal. exitStatus returns the first failure in row order.
 */
#include "rack/rack_screen.h"

#include <algorithm>
#include <cstdio>

#include "record/exit_status.h"
#include "protocol/progress.h"

namespace shell {
namespace {

// The box was refused: this image is not for it, or it already has this software.
bool refusal(int status) { return status == exit_status::kRefused || status == 7; }

// Maps an exit status to the state a finished row shows. Any status that is not success, a refusal
// or a stop is Failed, including crashes, which runEnded has already turned into kFailed.
PositionState endState(int status) {
    if (status == exit_status::kSuccess) return PositionState::Done;
    if (refusal(status)) return PositionState::Refused;
    if (status == exit_status::kStopped) return PositionState::Stopped;
    return PositionState::Failed;
}

// The terminal's colours: green for done, yellow for refused, red for failed, cyan while busy.
const char* colourOf(PositionState state) {
    switch (state) {
    case PositionState::Done: return "\x1b[32m";
    case PositionState::Refused: return "\x1b[33m";
    case PositionState::Failed: return "\x1b[31m";
    case PositionState::Stopped: return "\x1b[35m";
    case PositionState::Checking:
    case PositionState::Sending:
    case PositionState::WritingFlash: return "\x1b[36m";
    case PositionState::Waiting: break;
    }
    // Waiting falls through to an empty colour, which painted treats as no colour at all.
    return "";
}

// An empty colour leaves the text bare, so no reset code follows uncoloured text.
std::string painted(const std::string& text, const char* colour, bool on) {
    if (!on || *colour == '\0') return text;
    return colour + text + "\x1b[0m";
}

// Only ever widens: text longer than the width is kept whole, so a long port or model pushes the
// later columns to the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Empty until the row has ended once. For example, status 3 with lastText "x" gives "status 3: x".
std::string lastEnding(const RackRow& row) {
    if (!row.lastStatus) return "";
    std::string text = "status " + std::to_string(*row.lastStatus);
    if (!row.lastText.empty()) text += ": " + row.lastText;
    return text;
}

}  // namespace

std::string_view stateText(PositionState state) {
    switch (state) {
    case PositionState::Waiting: return "waiting for a box";
    case PositionState::Checking: return "checking";
    case PositionState::Sending: return "sending";
    case PositionState::WritingFlash: return "writing flash";
    case PositionState::Done: return "done";
    case PositionState::Refused: return "refused";
    case PositionState::Failed: return "failed";
    case PositionState::Stopped: return "stopped";
    }
    return "";
}

// Rows keep the file's order of positions. The indexes given to runStarted, event and runEnded are
// indexes into these rows, and at() checks them.
RackScreen::RackScreen(std::vector<RackPosition> positions) {
    for (RackPosition& position : positions) {
        RackRow row;
        row.position = std::move(position);
        rows_.push_back(std::move(row));
    }
}

// Clears only what the previous run showed; lastStatus, lastText and the done and failed counts
// stay, so a --loop row still shows its last ending while it waits for the next box.
void RackScreen::runStarted(std::size_t position) {
    RackRow& row = rows_.at(position);
    row.state = PositionState::Waiting;
    row.model.clear();
    row.upload.reset();
    row.rate = UploadRate();
    row.attemptBegun = false;
}

void RackScreen::event(std::size_t position, const RunEvent& event) {
    RackRow& row = rows_.at(position);
    switch (event.kind) {
    case RunEvent::Kind::Step:
        // A "waiting" step leaves the attempt unbegun, so a program stopped while waiting is not
        // counted; any other step marks the attempt begun.
        if (event.step == "waiting") break;
        row.attemptBegun = true;
        // "upload" means Sending, and "flash" or "version-table" means WritingFlash. "done" keeps
        // the current state, and any other step name means Checking.
        if (event.step == "upload") row.state = PositionState::Sending;
        else if (event.step == "flash" || event.step == "version-table") row.state = PositionState::WritingFlash;
        else if (event.step != "done") row.state = PositionState::Checking;
        break;
    case RunEvent::Kind::Box:
        row.attemptBegun = true;
        row.model = event.model;
        // A box only lifts a waiting row to Checking; a row already sending or writing keeps its
        // state.
        if (row.state == PositionState::Waiting) row.state = PositionState::Checking;
        break;
    case RunEvent::Kind::Progress:
        row.attemptBegun = true;
        row.state = PositionState::Sending;
        row.upload = event.upload;
        // The rate runs on the child's own ms clock, and its first sample holds until runStarted
        // gives the row a fresh rate.
        row.rate.sample(event.upload.bytesSent, event.ms);
        break;
    case RunEvent::Kind::End: {
        // The log's indent is no part of what the row says.
        const std::size_t first = event.reason.find_first_not_of(' ');
        row.lastText = first == std::string::npos ? std::string() : event.reason.substr(first);
        break;
    }
    case RunEvent::Kind::Started:
    case RunEvent::Kind::Other: break;
    }
}

void RackScreen::runEnded(std::size_t position, const RunEnd& end, bool stopAsked) {
    RackRow& row = rows_.at(position);
    // A program that crashed left its box as a failed upload would: it may be half-written.
    const int status = end.crash.empty() ? end.status : exit_status::kFailed;
    // The crash text replaces any reason an end event gave.
    if (!end.crash.empty()) row.lastText = end.crash;
    // A program stopped while it waited for a box had no attempt: nothing to count.
    if (stopAsked && status == exit_status::kStopped && !row.attemptBegun) {
        row.state = PositionState::Stopped;
        return;
    }
    row.state = endState(status);
    row.lastStatus = status;
    // Only the first unsuccessful status is kept, across every run of a --loop, and exitStatus
    // returns it. It is recorded even when no attempt began; only a stop while waiting skips it.
    if (status != exit_status::kSuccess && !row.firstFailure) row.firstFailure = status;
    // A run that ended before any box answered (the port, the operator's files) counts no box.
    if (!row.attemptBegun) return;
    // A refusal or a stop after an attempt began counts as a failed box, since only kSuccess
    // counts as done.
    if (status == exit_status::kSuccess) ++row.done;
    else ++row.failed;
}

int RackScreen::exitStatus() const {
    for (const RackRow& row : rows_)
        if (row.firstFailure) return *row.firstFailure;
    return exit_status::kSuccess;
}

std::vector<std::string> screenLines(const RackScreen& screen, const ScreenText& text) {
    // The port and folder columns widen to their longest value, but never below the heading words:
    // 4 for PORT and 6 for FOLDER.
    std::size_t portWidth = 4, folderWidth = 6;
    for (const RackRow& row : screen.rows()) {
        portWidth = std::max(portWidth, row.position.port.size());
        folderWidth = std::max(folderWidth, row.position.folder.size());
    }
    constexpr std::size_t kStateWidth = 17, kModelWidth = 7, kBarWidth = 20, kFiguresWidth = 30;
    std::vector<std::string> lines;
    std::string heading = padded("PORT", portWidth) + "  " + padded("FOLDER", folderWidth) + "  " +
                          padded("STATE", kStateWidth) + "  " + padded("MODEL", kModelWidth) + "  " +
                          padded("PROGRESS", kBarWidth + 2 + kFiguresWidth) + "  " + (text.counts ? "BOXES         " : "") +
                          "LAST";
    // The heading is cut to the width, as every row is.
    lines.push_back(heading.substr(0, std::min(heading.size(), text.width)));

    for (const RackRow& row : screen.rows()) {
        std::string bar, figures;
        const bool moving = row.state == PositionState::Sending || row.state == PositionState::Checking ||
                            row.state == PositionState::WritingFlash;
        // A row that waits or has ended shows no bar, even after an upload. A row checking or
        // writing flash after an upload shows the stored upload at 100 %.
        if (row.upload && moving) {
            // Past the upload the bar stays full.
            const int percent = row.state == PositionState::Sending
                                    ? percentHalfEven(row.upload->bytesSent, row.upload->bytesTotal)
                                    : 100;
            // Integer division floors: 57 % gives 57*20/100 = 11 '#' and 9 '.'.
            const std::size_t filled = static_cast<std::size_t>(percent) * kBarWidth / 100;
            bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
            char figure[64];
            std::snprintf(figure, sizeof figure, " %3d %%", percent);
            figures = figure;
            if (row.state == PositionState::Sending) {
                // The rate and the time left appear only once the rate has two samples with
                // progress between them. msLeft then surely holds a value, because it needs the
                // same condition.
                if (const auto kib = row.rate.kibPerSecond()) {
                    std::snprintf(figure, sizeof figure, "  %5.1f KiB/s", *kib);
                    figures += figure;
                    figures += "  " + clockText(*row.rate.msLeft(row.upload->bytesTotal)) + " left";
                }
            }
        }
        std::string counts;
        // Padded to 14, the width of the "BOXES" heading.
        if (text.counts) counts = padded(std::to_string(row.done) + " done, " + std::to_string(row.failed) + " failed", 14);
        const std::string plain = padded(row.position.port, portWidth) + "  " +
                                  padded(row.position.folder, folderWidth) + "  ";
        const std::string state = padded(std::string(stateText(row.state)), kStateWidth);
        const std::string middle = "  " + padded(row.model, kModelWidth) + "  " + padded(bar, kBarWidth + 2) +
                                   padded(figures, kFiguresWidth) + "  " + counts;
        // The line is cut to the width in its text, never in the colours' codes.
        const std::size_t before = plain.size() + state.size() + middle.size();
        std::string last = lastEnding(row);
        // LAST gets only what the width leaves after the other columns. With width 120 and 100
        // bytes before it, 20 are left; none when before is 120 or more.
        last.resize(std::min(last.size(), text.width > before ? text.width - before : 0));
        // The LAST text takes the colour of its own ending, not of the current state, and is
        // painted only when some of it is left after the cut.
        std::string line = plain + painted(state, colourOf(row.state), text.colour) + middle +
                           painted(last, row.lastStatus ? colourOf(endState(*row.lastStatus)) : "",
                                   text.colour && row.lastStatus && !last.empty());
        // When the fixed columns alone pass the width, the colours are dropped, so the cut cannot
        // fall inside an escape code.
        if (before > text.width) {
            // Too narrow even for the figures: the plain line, cut.
            line = (plain + state + middle).substr(0, text.width);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Busy counts Checking, Sending and WritingFlash rows. Done, Refused, Failed and Stopped rows
// count as neither busy nor waiting. The done and failed totals sum the boxes of all runs and are
// coloured only when not zero.
std::string totalsLine(const RackScreen& screen, bool colour) {
    int done = 0, failed = 0, busy = 0, waiting = 0;
    for (const RackRow& row : screen.rows()) {
        done += row.done;
        failed += row.failed;
        if (row.state == PositionState::Waiting) ++waiting;
        if (row.state == PositionState::Checking || row.state == PositionState::Sending ||
            row.state == PositionState::WritingFlash)
            ++busy;
    }
    const std::size_t positions = screen.rows().size();
    std::string text = std::to_string(positions) + (positions == 1 ? " position: " : " positions: ") +
                       std::to_string(busy) + " busy, " + std::to_string(waiting) + " waiting; boxes " +
                       painted(std::to_string(done) + " done", colourOf(PositionState::Done), colour && done > 0) +
                       ", " +
                       painted(std::to_string(failed) + " failed", colourOf(PositionState::Failed), colour && failed > 0);
    return text;
}

std::string changeLine(const RackRow& row, bool counts) {
    std::string line = row.position.folder + " " + row.position.port + ": " + std::string(stateText(row.state));
    if (!row.model.empty()) line += ", model " + row.model;
    // A Stopped row gets no status in brackets even when it has a lastStatus; Done, Refused and
    // Failed rows do.
    const bool ended = row.state == PositionState::Done || row.state == PositionState::Refused ||
                       row.state == PositionState::Failed;
    if (ended && row.lastStatus) line += " (" + lastEnding(row) + ")";
    if (counts) line += "; boxes " + std::to_string(row.done) + " done, " + std::to_string(row.failed) + " failed";
    return line;
}

}  // namespace shell
