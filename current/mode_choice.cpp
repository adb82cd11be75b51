// Choosing the download mode by its hidden word, and loading what describes its image.
#include "current/downloader.h"
#include "current/image_size.h"
#include "current/include_file.h"
#include "current/modes.h"
#include "protocol/progress.h"

namespace current {

void Downloader::RxMemoKeyPress(char key) {
    if (DownloadMode != 0) return;  // the choice is final
    const std::uint8_t mode = Matchers.feed(key);
    if (mode == 0) return;

    const DownloadModeInfo& info = modeInfo(mode);
    window_.appendLog(info.logLine);
    DownloadMode = mode;
    notes_.modeChosen(info.name());
    // A file that cannot be read ends the handler with its error box; the mode stays chosen, but
    // without a loaded description the poll never starts a download.
    const std::string addressText = readIncludeFile(std::string(info.includeFile), ImageDescription);
    window_.appendLog(addressLine(addressText));
    notes_.imageChosen(ImageDescription.ImageFileName);
    ImageSize = sizeImageFile(ImageDescription.ImageFileName);
    window_.setByteCounts(shell::byteCounts(0, ImageSize.ByteCount));
    DescriptionLoaded = true;
}

}  // namespace current
