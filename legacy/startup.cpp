// Start-up of the legacy downloader: the port, install.inc, the size of rom.bin, the poll.
// Nothing is written to the log unless install.inc cannot be read.
#include "keywords.h"
#include "legacy/checks.h"
#include "legacy/legacy_downloader.h"
#include "protocol/progress.h"
#include "protocol/shared_steps.h"
#include "runtime/file_reading.h"
#include "runtime/text_file.h"

namespace legacy {

void LegacyDownloader::FormCreate() {
    SupervisorMode = 0;
    KeywordMatchCount = 1;
    SupervisorKeyword = config::kSupervisorKeyword;
    notes_.modeChosen("normal");
    notes_.imageChosen(kImageFileName);

    shell::connectLink(link_, window_);

    // A file that cannot be read or converted ends the start-up here, after the log lines that say
    // where and why: no size, no poll.
    try {
        shell::TextFile file(kInstallFileName);
        readInstallInfo(file, InstallInfo);
        notes_.imageVersion(versionText(InstallInfo.SoftwareVersion.Major, InstallInfo.SoftwareVersion.Minor));
    } catch (const shell::FileError& e) {
        for (const std::string& line : e.logLines()) window_.appendLog(line);
        throw;
    }

    Image = probeRomImage(kImageFileName);
    ImageSize = imageSizeFor(Image, false);
    window_.setByteCounts(shell::byteCounts(0, ImageSize.ByteCount));
    // An image that cannot be offered is told now; the poll still runs, since supervisor mode can
    // still send a short one, and a box that answers is then refused with the same problem.
    if (auto problem = problemText(Image, false)) window_.showError(*problem);

    window_.setTimer1Interval(1000);
}

}  // namespace legacy
