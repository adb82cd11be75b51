#include "legacy/supervisor.h"

#include "legacy/legacy_downloader.h"
#include "shell/progress.h"

namespace legacy {

bool matchKeyword(std::int32_t& matchCount, char key, std::string_view keyword) {
    const auto position = static_cast<std::size_t>(matchCount - 1);
    if (position < keyword.size() && key == keyword[position]) {
        ++matchCount;
    } else {
        matchCount = 1;
        return false;
    }
    return static_cast<std::size_t>(matchCount) > keyword.size();
}

void LegacyDownloader::RxMemoKeyPress(char key) {
    if (SupervisorMode == 1) return;
    if (!matchKeyword(KeywordMatchCount, key, SupervisorKeyword)) return;
    window_.appendLog("1. Supervisor Mode");
    SupervisorMode = 1;
    // The whole file goes now, the first 64 KiB included.
    ImageSize = imageSizeFor(Image, true);
    window_.setLabel4(shell::byteCounts(0, ImageSize.ByteCount));
}

}  // namespace legacy
