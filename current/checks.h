// Whether the image fits the box: its identification, then the download address and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "current/image_description.h"
#include "current/modes.h"
#include "current/target_info.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/image_size.h"

namespace current {

// The checks of the box's identification that the mode calls for, in order. A pass appends its
// line; the first failure writes its pair lines ("( include / box )") and refuses, the notes told
// first. Nothing when all passed, else how the attempt ended: refused, or, where the box already
// has the mode's own software in a newer version, already newer.
std::optional<shell::Outcome> checkCompatibility(shell::Window& window, shell::UpgradeNotes& notes,
                                                 const DownloadModeInfo& mode, const ImageDescription& description,
                                                 const TargetInfo& target);

// Two addresses are the same download address when their lower three bytes are equal and their
// top bytes are after folding (a top byte above 0x9F counts 0x20 lower).
bool sameDownloadAddress(std::uint32_t a, std::uint32_t b);

// The address checks: a mismatch with the box's address (the user may go on or stop), the
// bootloader address or area, and the mode's block limit. True when the download may start; a
// refusal (and Yes to the mismatch question) is told to the notes before its box.
bool checkAddress(shell::Window& window, shell::UpgradeNotes& notes, const DownloadModeInfo& mode,
                  const ImageDescription& description, const transfer::ImageSize& size,
                  std::uint32_t targetDownloadAddress);

}  // namespace current
