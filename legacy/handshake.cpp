// The poll: each tick sends 0x1F and "PC___" (or "SUPER" in supervisor mode) and looks for the
// box's answer. A box that answers is checked (normal mode only), given the size and upgraded.
#include <optional>
#include <string>

#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "protocol/shared_steps.h"
#include "transfer/image_file.h"

namespace legacy {

void LegacyDownloader::Timer1Timer() {
    ReceiveVariables rx;
    link_.sendByte(shell::kPollByte);
    link_.sendText(SupervisorMode == 1 ? "SUPER" : "PC___");

    // Anything but a good answer: try again on the next tick.
    if (!shell::readPollAnswer(link_, rx.answer)) return;

    window_.setTimer1Interval(0);  // the poll is over for good

    notes_.attemptStarted();
    try {
        notes_.attemptEnded(runAttempt(rx));
    } catch (...) {
        notes_.attemptEnded(shell::Outcome::Failed);  // an error box ends it (an unreadable image)
        throw;
    }
}

shell::Outcome LegacyDownloader::runAttempt(ReceiveVariables& rx) {
    using shell::Outcome;
    // No size worked out from a missing or unusable image ever goes to the box.
    if (const ImageProblem problem = imageProblem(Image, SupervisorMode == 1); problem != ImageProblem::None) {
        const std::string text = refusalText(problem);
        shell::refuse(window_, notes_, Outcome::Refused, "  - " + text, text);
        return Outcome::Refused;
    }

    // Opened before the size goes to the box and held to the end of the upload: one that cannot be
    // opened now (held by a writer, gone since start-up) leaves the box untouched.
    const std::unique_ptr<transfer::ImageFile> image = transfer::openImage(window_, kImageFileName, notes_);
    if (!image) return Outcome::Refused;

    if (SupervisorMode == 1) {
        link_.sendByte(ImageSize.KbLow);
        link_.sendByte(ImageSize.KbHigh);
        shell::logUpgradeStart(window_);
    } else {
        if (const std::optional<Outcome> refused = checkMachine(rx)) return *refused;
        shell::logUpgradeStart(window_);
        link_.sendText("ok");
        link_.sendByte(ImageSize.KbLow);
        link_.sendByte(ImageSize.KbHigh);
    }

    if (UploadFile(*image)) return Outcome::Success;
    const Outcome outcome = link_.lost() ? shell::lostOutcome(link_) : Outcome::Failed;
    shell::endFailedUpgrade(window_, notes_, outcome);
    return outcome;
}

}  // namespace legacy
