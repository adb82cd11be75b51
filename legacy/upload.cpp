// The upload: rom.bin in 1 KiB blocks (without its first 64 KiB unless in supervisor mode), then
// the box's checks and flash writing. The file, opened before the box was told to start, is held
// to the end, closed on every way out.
#include "legacy/legacy_downloader.h"
#include "legacy/verification.h"
#include "transfer/block_transfer.h"
#include "transfer/image_file.h"

namespace legacy {

bool LegacyDownloader::UploadFile(transfer::ImageFile& file) {
    window_.setAnimationPlaying(true);
    transfer::UploadState state;
    if (SupervisorMode == 0) dropHead(file);

    // The supervisor word may still be typed while the blocks go; the box writes to flash what
    // it was sent, so the marks are counted from this.
    const std::int32_t blocksSent = ImageSize.BlockCount;
    notes_.stepReached(shell::Step::Upload);
    const bool sent = transfer::sendImageBlocks(kBlockPolicy, link_, window_, file, ImageSize, state, notes_);
    notes_.bytesSent(state.BytesSent);
    if (!sent) return false;
    notes_.stepReached(shell::Step::Verify);
    return followVerification(link_, window_, notes_, blocksSent, state);
}

}  // namespace legacy
