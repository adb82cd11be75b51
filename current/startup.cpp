// Start-up of the downloader: the port, the warnings and directions, the poll.
#include <string>

#include "current/downloader.h"
#include "keywords.h"
#include "protocol/progress.h"
#include "protocol/shared_steps.h"

namespace current {

void Downloader::FormCreate() {
    // Clearing DownloadMode lets RxMemoKeyPress accept keys again, since it ignores them once a
    // mode is chosen.
    DownloadMode = 0;
    // The words go in mode order, so typing the second word chooses mode 2.
    Matchers.reset(config::kModeKeywords);

    shell::connectLink(link_, window_);

    // One 73-dash rule frames the directions above and below.
    const std::string rule(73, '-');
    for (const char* line : {
             "WARNING !!! --- Check DOWNLOAD ADDRESS",
             "WARNING !!! --- If This is incorrect,Exit the download program NOW!!!",
             "WARNING !!! --- And modify the download address of the  include file(./inc/XXXX.inc).",
             "  ",
             "WARNING !!! --- DONOT TURN OFF THE Set-Top Box(QRV) until it is finished!!!!",
         })
        window_.appendLog(line);
    window_.appendLog(rule);
    for (const char* line : {
             " <<< DIRECTIONS >>> ",
             " 0. First, check Your serial cable and COM1 port.",
             " 1. Now, type the download mode in this box.",
             "    It is not displayed.",
             " 2. Lastly, turn on the Set-Top Box(QRV).",
             " 3. Wait for complete.",
         })
        window_.appendLog(line);
    window_.appendLog(rule);
    // Both counts start at zero; choosing a mode later sets the total to the image's rounded byte
    // count.
    window_.setByteCounts(shell::byteCounts(0, 0));
    window_.setTimer1Interval(1000);
}

}  // namespace current
