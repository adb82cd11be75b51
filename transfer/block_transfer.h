// The image in 1 KiB blocks: each block, its checksum, the box's reply, re-sends, sync characters
// and progress. Both generations use it; they differ only as the BlockPolicy each hands it says.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/image_file.h"
#include "transfer/image_size.h"

namespace transfer {

// How a box's reply to a block is judged.
enum class ReplyRule {
    OnlyOkAccepts,    // only "ok." accepts the block
    OnlyErRejects,    // only "er." rejects it: anything else accepts, bytes left from an earlier reply too
};

// What differs between the generations in this phase.
struct BlockPolicy {
    ReplyRule replyRule;
    bool logsEachRetry;         // "  retry : %d block" on each rejection
    std::string_view failLine;  // first block rejected, a wrong sync character, too many rejections
};

// A block rejected this many times in a row ends the transfer.
inline constexpr int kMaxRejections = 10;

// The image file gave fewer bytes than its size promised (it shrank, vanished or failed to read
// after it was sized): no block is made up of zeros for data that was never read.
inline constexpr std::string_view kImageReadFailLine =
    "  ERROR: The image file could not be read to its end (changed or removed during the upload) !!";

// What the block transfer hands to the verification that follows it.
struct UploadState {
    std::uint8_t TotalChecksum = 0;  // sum of all accepted blocks' checksums, modulo 256
    std::int32_t BytesSent = 0;      // 1024 per accepted block
    // The three reply variables. A read that gets nothing keeps what was there; the first also
    // receives the sync characters, and the legacy verification reads into it.
    std::array<std::uint8_t, 3> Reply{};
};

// Sends blocks 0 .. BlockCount-1 of the file (the count is fixed when the loop starts; progress
// uses `size` as it stands at each block). True after the last block was accepted; false after
// the failure line was appended. The notes hear of each block accepted or rejected, and, at the end,
// whether the image was read whole (imageReadEnded): an upload that ended early reads on to the
// file's end through the same open file, so that the record names the image the box was being
// sent, not whatever the file's name holds afterwards.
bool sendImageBlocks(const BlockPolicy& policy, shell::SerialLink& link, shell::Window& window, ImageFile& file,
                     const ImageSize& size, UploadState& state, shell::UpgradeNotes& notes = shell::noNotes());

}  // namespace transfer
