/*
 * Sits between the procedures and the attempt's own notes: each note reaches the inner notes,
 * while the attempt's start, the box's answers, the upload's progress and the end also become step
 * and box events and the throttled progress line. The step name moves from identify to check,
 * upload, verify and done. The step is reset when an attempt starts, and the line is cleared when
 * the upload completes, when the attempt ends and on destruction.
 */
#include "headless/run_watch.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "record/console_mirror.h"

namespace shell {

RunWatch::RunWatch(UpgradeNotes& inner, std::function<std::int64_t()> nowMs, RunEvents* events, bool progressLine)
    : inner_(inner), nowMs_(std::move(nowMs)), events_(events), progressLine_(progressLine) {}

RunWatch::~RunWatch() { clearLine(); }

void RunWatch::step(std::string_view name) {
    // An event goes out only when the step changes, so the many progress notes of an upload give
    // one "upload" event.
    if (step_ == name) return;
    step_ = name;
    if (events_) events_->step(name);
}

void RunWatch::attemptStarted() {
    inner_.attemptStarted();
    // Cleared so that "identify" is sent even when the last attempt stopped at that same step.
    step_.clear();
    boxText_.clear();
    rate_ = UploadRate();
    lineMs_.reset();
    step("identify");
}

void RunWatch::boxSaid(std::string_view what) {
    inner_.boxSaid(what);
    // Each answer is kept, joined by "; ": "OUI 1 2 3" and then "model X" give "OUI 1 2 3; model
    // X".
    if (!boxText_.empty()) boxText_ += "; ";
    boxText_ += what;
    if (events_) {
        // Until the box is known field by field: its model, and what it said as the log gives it.
        nlohmann::json box = {{"box_text", boxText_}};
        // find gives npos past the last part, so min ends that part at the text's end, and at then
        // moves past size. "OUI 1 2 3; model X" gives the model "X".
        for (std::size_t at = 0; at < boxText_.size();) {
            const std::size_t end = std::min(boxText_.find("; ", at), boxText_.size());
            const std::string_view part = std::string_view(boxText_).substr(at, end - at);
            if (part.starts_with("model ")) box["model"] = std::string(part.substr(6));
            at = end + 2;
        }
        box["box_text"] = boxText_;
        events_->box(box);
    }
    step("check");
}

void RunWatch::uploadProgress(const UploadProgress& progress) {
    inner_.uploadProgress(progress);
    step("upload");
    const std::int64_t now = nowMs_();
    rate_.sample(progress.bytesSent, now);
    if (events_) events_->progress(progress);
    // With every block sent, the line is taken away and the step becomes verify.
    if (progress.blocksSent == progress.blocksTotal) {
        clearLine();
        step("verify");
        return;
    }
    // The line is redrawn at most once per kProgressEventEveryMs. The first progress note of an
    // attempt always shows, because lineMs_ was reset at its start.
    if (!progressLine_ || (lineMs_ && now - *lineMs_ < kProgressEventEveryMs)) return;
    lineMs_ = now;
    showProgressLine(uploadProgressText(progress, rate_));
    lineShown_ = true;
}

void RunWatch::attemptEnded(Outcome outcome, std::string_view decidingLine) {
    clearLine();
    if (outcome == Outcome::Success) step("done");
    inner_.attemptEnded(outcome, decidingLine);
}

void RunWatch::clearLine() {
    if (!lineShown_) return;
    lineShown_ = false;
    clearProgressLine();
}

}  // namespace shell
