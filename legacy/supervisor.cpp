// The hidden supervisor word: typed in a row, it switches the downloader to supervisor mode, in
// which the box is polled with "SUPER", nothing is checked and the whole of rom.bin is sent.
#include "legacy/legacy_downloader.h"
#include "protocol/progress.h"
#include "protocol/shared_steps.h"

namespace legacy {

void LegacyDownloader::RxMemoKeyPress(char key) {
    if (SupervisorMode == 1) return;
    if (!shell::matchWordKey(KeywordMatchCount, key, SupervisorKeyword)) return;
    window_.appendLog("1. Supervisor Mode");
    SupervisorMode = 1;
    notes_.modeChosen("supervisor");
    notes_.imageVersion({});  // the whole file goes, whatever version it holds
    // The whole file goes now, the first 64 KiB included: what start-up said of it may change.
    ImageSize = imageSizeFor(Image, true);
    window_.setByteCounts(shell::byteCounts(0, ImageSize.ByteCount));
    // Start-up said so of an image too short for normal mode; one that normal mode would send but
    // that is too large to go whole is told now.
    const ImageProblem now = imageProblem(Image, true);
    if (now != imageProblem(Image, false) && now != ImageProblem::None)
        if (auto problem = problemText(Image, true)) window_.showError(*problem);
}

bool LegacyDownloader::startupRefusalStands() const {
    return imageProblem(Image, SupervisorMode == 1) != ImageProblem::None;
}

}  // namespace legacy
