// The poll tick: the mode's tag, the box's answer, its identification and address, the checks,
// the start command and the upload.
#include <array>
#include <optional>
#include <span>
#include <string>

#include "current/checks.h"
#include "current/downloader.h"
#include "current/modes.h"
#include "protocol/await_byte.h"
#include "protocol/failure_lines.h"
#include "protocol/shared_steps.h"
#include "runtime/file_open.h"

namespace current {
namespace {

// Each byte waited for; false when the box fell silent on the way.
bool awaitBytes(shell::SerialLink& link, std::span<std::uint8_t> bytes) {
    for (std::uint8_t& b : bytes)
        if (!shell::awaitByte(link, b)) return false;
    return true;
}

}  // namespace

void Downloader::Timer1Timer() {
    link_.sendByte(shell::kPollByte);
    if (DownloadMode == 0 || !DescriptionLoaded) return;

    link_.flushInput();
    link_.sendText(modeInfo(DownloadMode).modeTag);

    std::uint8_t answer = 0;
    if (!shell::readPollAnswer(link_, answer)) return;

    notes_.attemptStarted();
    try {
        notes_.attemptEnded(runDownload());
    } catch (...) {
        notes_.attemptEnded(shell::Outcome::Failed);  // an error box ends it (an unreadable image)
        throw;
    }
}

shell::Outcome Downloader::runDownload() {
    using shell::Outcome;
    // A box silent before any image block: nothing was written (the notes know the step).
    const auto boxSilent = [&] {
        const Outcome outcome = link_.lost() ? shell::lostOutcome(link_) : Outcome::Failed;
        shell::refuse(window_, notes_, outcome, shell::silenceLine(link_), shell::silenceLine(link_));
        return outcome;
    };

    std::uint8_t softwareNumber = 0;
    if (!shell::awaitByte(link_, softwareNumber)) return boxSilent();
    if (softwareNumber != DownloadMode) {
        shell::refuse(window_, notes_, Outcome::Refused, "  ERROR:MisMatch Software Number !!",
                      "  ERROR:MisMatch Software Number !!");
        return Outcome::Refused;
    }

    window_.setTimer1Interval(0);  // the poll stops for good
    window_.appendLog("1. Check Machine");

    std::array<std::uint8_t, 32> info{};
    if (!awaitBytes(link_, info)) return boxSilent();
    TargetInfo = current::TargetInfo::fromBytes(info);
    noteBox(notes_, TargetInfo, ImageDescription.Oui[0]);
    notes_.stepReached(shell::Step::Check);
    if (const std::optional<Outcome> refused =
            checkCompatibility(window_, notes_, modeInfo(DownloadMode), ImageDescription, TargetInfo))
        return *refused;

    window_.appendLog("  -. Start DATE : " + shell::shownText(ImageDescription.StartDate) + " .");

    // The box's address is waited for; the three values after it are read once each.
    std::array<std::uint8_t, 16> address{};
    if (!awaitBytes(link_, std::span(address).first(4))) return boxSilent();
    std::uint8_t further = 0;
    for (std::size_t i = 4; i < address.size(); ++i) {
        link_.readByte(further);
        address[i] = further;
    }
    if (link_.lost()) return boxSilent();
    TargetAddressBlock = current::TargetAddressBlock::fromBytes(address);
    if (!checkAddress(window_, notes_, modeInfo(DownloadMode), ImageDescription, ImageSize,
                      TargetAddressBlock.TargetDownloadAddress))
        return Outcome::Refused;

    // The image is opened before the box is told to start, and held to the end of the upload: one
    // that cannot be opened (held by a writer, gone, no permission) leaves the box untouched.
    const std::unique_ptr<transfer::ImageFile> image = transfer::openImage(window_, ImageDescription.ImageFileName, notes_);
    if (!image) return Outcome::Refused;

    // The start command: "ok", the include file's address (least significant byte first), the size.
    link_.sendText("ok");
    for (std::uint8_t b : ImageDescription.DownloadAddress) link_.sendByte(b);
    link_.sendByte(ImageSize.KbLow);
    link_.sendByte(ImageSize.KbHigh);
    window_.appendLog("  -. The Download Size is " + std::to_string(ImageSize.KbHigh) + " *256 + " +
                      std::to_string(ImageSize.KbLow) + " KBytes");

    std::array<std::uint8_t, 8> echo{};  // the address as eight hex digits, not looked at
    if (!awaitBytes(link_, echo)) return boxSilent();

    shell::logUpgradeStart(window_);
    if (UploadFile(*image)) return Outcome::Success;
    const Outcome outcome = link_.lost() ? shell::lostOutcome(link_) : Outcome::Failed;
    shell::endFailedUpgrade(window_, notes_, outcome);
    return outcome;
}

}  // namespace current
