// Choosing the download mode by its hidden word, and loading what describes its image.
#include "current/downloader.h"
#include "current/image_choice.h"
#include "current/include_file.h"
#include "current/modes.h"
#include "current/verification.h"
#include "protocol/progress.h"
#include "runtime/file_reading.h"

namespace current {

void Downloader::RxMemoKeyPress(char key) {
    if (DownloadMode != 0) return;  // the choice is final
    const std::uint8_t mode = Matchers.feed(key);
    if (mode == 0) return;

    const DownloadModeInfo& info = modeInfo(mode);
    window_.appendLog(info.logLine);
    DownloadMode = mode;
    notes_.modeChosen(info.name());
    // A file that cannot be read ends the handler with its error box, after the log lines that say
    // which file and why; the mode stays chosen, but without a loaded description (or with an
    // image that cannot be sent) the poll never starts a download.
    try {
        const std::string addressText = readIncludeFile(std::string(info.includeFile), ImageDescription);
        window_.appendLog(addressLine(addressText));
        notes_.imageChosen(shell::shownText(ImageDescription.ImageFileName));
        if (const VersionPair* written = versionTablePair(ImageDescription))
            notes_.imageVersion(std::to_string(written->Major) + "." + std::to_string(written->Minor));
        ImageSize = sizeImageFile(ImageDescription.ImageFileName);
    } catch (const shell::FileError& e) {
        for (const std::string& line : e.logLines()) window_.appendLog(line);
        throw;
    }
    window_.setByteCounts(shell::byteCounts(0, ImageSize.ByteCount));
    DescriptionLoaded = true;
}

}  // namespace current
