// After the last block: the box's download, RAM and flash reports, the flash writing, and the
// update of its version table.
#pragma once

#include <cstdint>

#include "current/image_description.h"
#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/image_size.h"

namespace current {

// The pair that VersionTableSelector picks for the box's version table, or none.
const VersionPair* versionTablePair(const ImageDescription& description);

// Hands the box the total checksum and follows it to the end of the upgrade. True after the
// success lines and message, with the window closing; false after the failed step's line. The notes
// hear each step reached, and the success before its box.
bool verifyAndProgram(shell::SerialLink& link, shell::Window& window, shell::UpgradeNotes& notes,
                      const ImageDescription& description, const transfer::ImageSize& size,
                      std::uint8_t totalChecksum);

}  // namespace current
