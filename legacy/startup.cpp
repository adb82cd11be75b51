// Start-up of the legacy downloader.
#include "legacy/legacy_downloader.h"

namespace legacy {

void LegacyDownloader::FormCreate() {
    if (!link_.open()) window_.showMessage("Error: could not connect.  Check COM port settings");
    window_.setTimer1Interval(1000);
}

void LegacyDownloader::RxMemoKeyPress(char) {}

void LegacyDownloader::Timer1Timer() { link_.sendByte(0x1F); }

}  // namespace legacy
