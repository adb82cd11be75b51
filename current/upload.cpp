// The upload: the image in blocks, then the box's checks, flash writing and version table.
#include "current/downloader.h"
#include "current/verification.h"
#include "transfer/block_transfer.h"
#include "transfer/image_file.h"

namespace current {

bool Downloader::UploadFile(transfer::ImageFile& file) {
    window_.setAnimationPlaying(true);
    transfer::UploadState state;
    notes_.stepReached(shell::Step::Upload);
    const bool sent = transfer::sendImageBlocks(kBlockPolicy, link_, window_, file, ImageSize, state, notes_);
    notes_.bytesSent(state.BytesSent);
    if (!sent) return false;
    notes_.stepReached(shell::Step::Verify);
    return verifyAndProgram(link_, window_, notes_, ImageDescription, ImageSize, state.TotalChecksum);
}

}  // namespace current
