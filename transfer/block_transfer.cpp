#include "transfer/block_transfer.h"

#include <string>

#include "protocol/failure_lines.h"
#include "protocol/progress.h"

namespace transfer {
namespace {

constexpr std::size_t kBlockBytes = 1024;
constexpr std::uint8_t kResend = 'A';
constexpr std::string_view kSyncPattern = "1234567890";

bool replyIs(const std::array<std::uint8_t, 3>& reply, std::string_view text) {
    return reply[0] == static_cast<std::uint8_t>(text[0]) && reply[1] == static_cast<std::uint8_t>(text[1]) &&
           reply[2] == static_cast<std::uint8_t>(text[2]);
}

bool accepted(const BlockPolicy& policy, const std::array<std::uint8_t, 3>& reply) {
    return policy.replyRule == ReplyRule::OnlyOkAccepts ? replyIs(reply, "ok.") : !replyIs(reply, "er.");
}

// One block on the wire: 1024 bytes (zeros past the data read), then the checksum.
void sendBlock(shell::SerialLink& link, const std::array<std::uint8_t, kBlockBytes>& block,
               std::uint8_t checksum) {
    link.sendBytes(block);
    link.sendByte(checksum);
}

enum class Sent { Whole, Ended, ImageCut };

Sent sendBlocks(const BlockPolicy& policy, shell::SerialLink& link, shell::Window& window, ImageFile& file,
                const ImageSize& size, UploadState& state, shell::UpgradeNotes& notes) {
    const std::int32_t blocks = size.BlockCount;  // the number of passes is fixed here
    shell::UploadProgress progress{0, size.ByteCount, 0, blocks, 0};
    int syncCounter = 0;
    std::size_t syncPosition = 0;
    std::array<std::uint8_t, kBlockBytes> block{};

    for (std::int32_t j = 0; j < blocks; ++j) {
        block.fill(0);
        const std::size_t n = file.read(block.data(), block.size());
        // Every block but the last is whole; the last holds at least one byte of the file, and
        // only its tail is filled with zeros.
        if (n < (j == blocks - 1 ? 1 : kBlockBytes)) {
            window.appendLog(kImageReadFailLine);
            return Sent::ImageCut;
        }
        std::uint8_t checksum = 0;
        for (std::size_t p = 0; p < n; ++p) checksum = static_cast<std::uint8_t>(checksum + block[p]);

        // The box answers each block; a rejected block goes again, byte for byte, after 'A'.
        for (int rejections = 0;;) {
            sendBlock(link, block, checksum);
            for (std::uint8_t& r : state.Reply) link.readByte(r);
            if (link.lost()) {
                window.appendLog(shell::lostLine(link));
                return Sent::Ended;
            }
            if (accepted(policy, state.Reply)) break;
            if (policy.logsEachRetry) window.appendLog("  retry : " + std::to_string(j) + " block");
            ++rejections;
            ++progress.retries;
            notes.uploadProgress(progress);
            if (j == 0 || rejections >= kMaxRejections) {
                window.appendLog(policy.failLine);
                return Sent::Ended;
            }
            link.sendByte(kResend);
        }

        // After every 11th accepted block the box sends the next character of "1234567890".
        if (++syncCounter > 10) {
            syncCounter = 0;
            link.readByte(state.Reply[0]);
            if (link.lost()) {
                window.appendLog(shell::lostLine(link));
                return Sent::Ended;
            }
            if (state.Reply[0] != static_cast<std::uint8_t>(kSyncPattern[syncPosition])) {
                window.appendLog(policy.failLine);
                return Sent::Ended;
            }
            syncPosition = (syncPosition + 1) % kSyncPattern.size();
        }

        state.TotalChecksum = static_cast<std::uint8_t>(state.TotalChecksum + checksum);
        state.BytesSent += static_cast<std::int32_t>(kBlockBytes);
        window.setDownloadProgress(shell::percentHalfEven(j + 1, size.BlockCount));
        window.setByteCounts(shell::byteCounts(state.BytesSent, size.ByteCount));
        progress.bytesSent = state.BytesSent;
        progress.bytesTotal = size.ByteCount;
        progress.blocksSent = j + 1;
        notes.uploadProgress(progress);
        window.serviceEvents();
    }
    return Sent::Whole;
}

}  // namespace

bool sendImageBlocks(const BlockPolicy& policy, shell::SerialLink& link, shell::Window& window, ImageFile& file,
                     const ImageSize& size, UploadState& state, shell::UpgradeNotes& notes) {
    const Sent sent = sendBlocks(policy, link, window, file, size, state, notes);
    // Sent whole: the bytes read are the image. Ended early: the rest is read on, for the record
    // to name the image; one that could not be read to its end is not named at all.
    notes.imageReadEnded(sent == Sent::Whole || (sent == Sent::Ended && file.readToEnd()));
    return sent == Sent::Whole;
}

}  // namespace transfer
