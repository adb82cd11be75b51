// After the last block the legacy box checks what it got, copies it to flash and checks the copy.
// This follows it: the TotalChecksum goes out, then come the download report, the RAM image
// report, one "@" per 4 KiB written to flash, and the flash image report.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/block_transfer.h"

namespace legacy {

// Reports the box may send, 18, 19 and 21 characters; each is also taken shifted by one
// character (its first dropped, a blank at the end).
inline constexpr std::string_view kDownloadReport = "CRC OK. : DownLoad";
inline constexpr std::string_view kRamImageReport = "CRC OK. : Ram Image";
inline constexpr std::string_view kFlashImageReport = "CRC OK. : Flash image";

// True when the report of that length is the text or the text shifted by one.
bool reportAccepted(std::string_view report, std::string_view expected);
// The flash image report also passes when its characters 4 to 10 read "CRC OK.".
bool flashReportAccepted(std::string_view report);

// Every read is one readByte into state.Reply[0], its result not looked at, so a byte that does not
// come leaves the one before. True after the box confirmed every step: the closing lines are then
// written, the success told to the notes and its box shown, and the window closed. False after the
// failure line.
bool followVerification(shell::SerialLink& link, shell::Window& window, shell::UpgradeNotes& notes,
                        std::int32_t blocksSent, transfer::UploadState& state);

}  // namespace legacy
