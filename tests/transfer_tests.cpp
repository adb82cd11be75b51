// The block transfer of both generations against a box that answers each block as told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>

#include "current/downloader.h"
#include "legacy/legacy_downloader.h"
#include "legacy/rom_image.h"
#include "protocol/failure_lines.h"
#include "runtime/run_error.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/block_transfer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each generation hands the transfer its own BlockPolicy.
enum class Generation { Current, Legacy };

// Only the policy object differs between generations; the same sendImageBlocks drives both.
const transfer::BlockPolicy& policyOf(Generation g) {
    return g == Generation::Current ? current::kBlockPolicy : legacy::kBlockPolicy;
}

// Takes 1025-byte blocks (an 'A' may come before a re-sent one) and answers each as the
// test says; after every 11th "ok." it sends the next sync character, unless told otherwise.
class BlockBox : public sim::Box {
public:
    // (block index, attempt) -> the reply text, or "" for silence
    std::function<std::string(int, int)> reply = [](int, int) { return "ok."; };
    // accepted-block count -> the sync character, or 0 for none
    std::function<char(int)> sync = [](int accepted) { return "1234567890"[(accepted / 11 - 1) % 10]; };
    // Picks the acceptance rule. Legacy accepts any reply except "er.", silence included. Current
    // accepts "ok." and silence and rejects everything else.
    bool legacy = false;

    std::vector<Bytes> blocks;  // every block received, re-sends included
    // Counts the 'A' bytes taken as the mark that a block is about to be sent again.
    int resendMarks = 0;

    void receive(std::uint8_t b, std::int64_t now) override {
        // An 'A' is treated as a re-send mark only where a block would start and only while a
        // rejection or a silent reply is outstanding. Otherwise it is the first data byte of a
        // block.
        if (current_.empty() && b == 'A' && (expectResend_ || silentPending_)) {
            if (silentPending_) {  // the PC took the silence as a rejection
                // The silent block was counted as accepted. The 'A' shows the PC rejected it, so
                // the index and accepted count step back, and the coming copy is its second
                // attempt.
                --index_;
                --accepted_;
                attempt_ = 1;
            }
            ++resendMarks;
            expectResend_ = silentPending_ = false;
            return;
        }
        // Any ordinary byte clears the silence flag, so once the next block starts, the silent
        // block stays accepted.
        silentPending_ = false;
        current_.push_back(b);
        // A block is 1025 bytes: 1024 data bytes plus one checksum byte.
        if (current_.size() < 1025) return;
        blocks.push_back(current_);
        current_.clear();
        const std::string r = reply(index_, attempt_);
        for (char c : r) sendAt(now + 1, static_cast<std::uint8_t>(c));
        // Silence: the PC judges it on what an earlier reply left; take it as accepted until an
        // 'A' says otherwise.
        silentPending_ = r.empty();
        const bool ok = legacy ? r != "er." : (r == "ok." || r.empty());
        if (ok) {
            ++index_;
            attempt_ = 0;
            ++accepted_;
            if (accepted_ % 11 == 0) {
                // Sent at now+2 so the sync character arrives after the reply bytes sent at now+1.
                // With the default, 11 accepted gives index 0, '1'; 110 gives index 9, '0'; 121
                // gives index 10 % 10 = 0, '1' again.
                if (char c = sync(accepted_)) sendAt(now + 2, static_cast<std::uint8_t>(c));
            }
        } else {
            // The index does not move, so the re-sent copy is answered as the same block with a
            // higher attempt number.
            ++attempt_;
            expectResend_ = true;
        }
    }

private:
    Bytes current_;
    // index_ is the block number the next full block is answered for; accepted_ paces the sync
    // characters.
    int index_ = 0, attempt_ = 0, accepted_ = 0;
    bool expectResend_ = false;
    bool silentPending_ = false;
};

class Transfer : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps parallel test processes from sharing an image
        // file.
        dir_ = fs::temp_directory_path() / ("stb-transfer-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        link_.open();
    }
    void TearDown() override { fs::remove_all(dir_); }

    Bytes image(std::size_t length) {
        Bytes data(length);
        // The i/1024 term makes each 1024-byte block differ from the others, so a repeated or
        // misplaced block changes the bytes seen.
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
        std::ofstream(dir_ / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        return data;
    }

    bool run(Generation g, std::int32_t blocks) {
        transfer::ImageFile file((dir_ / "image.bin").string());
        // The size fields are derived from the block count. For 300 blocks, KbLow is 44, KbHigh is
        // 1 and ByteCount is 307200, whole blocks rather than the file length.
        size_.BlockCount = blocks;
        size_.KbLow = static_cast<std::uint8_t>(blocks % 256);
        size_.KbHigh = static_cast<std::uint8_t>(blocks / 256);
        size_.ByteCount = blocks * 1024;
        return transfer::sendImageBlocks(policyOf(g), link_, desk_, file, size_, state_);
    }

    fs::path dir_;
    BlockBox box_;
    sim::VirtualLink link_{&box_};
    sim::VirtualDesk desk_{link_};
    transfer::ImageSize size_;
    transfer::UploadState state_;
};

TEST_F(Transfer, LastBlockIsZeroFilledAndItsChecksumCoversTheFileBytesOnly) {
    const Bytes data = image(2048 + 100);
    // A 2148-byte file takes three blocks, the last holding 100 file bytes.
    ASSERT_TRUE(run(Generation::Current, 3));
    ASSERT_EQ(box_.blocks.size(), 3u);
    Bytes wire;
    for (const auto& b : box_.blocks) wire.insert(wire.end(), b.begin(), b.end());
    // The link carried nothing but the three blocks, so no re-send marks or extra bytes went out.
    EXPECT_EQ(link_.sent(), wire);
    const Bytes& last = box_.blocks[2];
    EXPECT_TRUE(std::equal(data.begin() + 2048, data.end(), last.begin()));
    EXPECT_TRUE(std::all_of(last.begin() + 100, last.begin() + 1024, [](auto b) { return b == 0; }));
    const auto sum = [](auto first, auto last) {
        return static_cast<std::uint8_t>(std::accumulate(first, last, 0u));
    };
    // The checksum byte is the low eight bits of the sum of the block's file bytes. TotalChecksum
    // is the same sum taken over the whole file.
    EXPECT_EQ(last[1024], sum(data.begin() + 2048, data.end()));
    EXPECT_EQ(state_.TotalChecksum, sum(data.begin(), data.end()));
    // BytesSent counts whole blocks, padding included: 3 × 1024.
    EXPECT_EQ(state_.BytesSent, 3072);
    // Progress after each block: 1/3 gives 33, 2/3 gives 67, 3/3 gives 100.
    EXPECT_EQ(desk_.downloadProgress, (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(desk_.byteCounts.back(), "( 3072 / 3072 )");
    // The window is serviced once per accepted block.
    EXPECT_EQ(desk_.serviced, 3);
    EXPECT_TRUE(desk_.log.empty());
}

TEST_F(Transfer, EmptyImageSendsNothingAndTouchesNoProgress) {
    image(0);
    ASSERT_TRUE(run(Generation::Current, 0));
    EXPECT_TRUE(link_.sent().empty());
    EXPECT_TRUE(desk_.downloadProgress.empty());
    EXPECT_TRUE(desk_.byteCounts.empty());
    EXPECT_EQ(state_.TotalChecksum, 0);
}

TEST_F(Transfer, RejectedBlockGoesAgainByteForByteAfterA) {
    image(8 * 1024);
    // Block 2 is rejected on attempts 0 and 1 and accepted on attempt 2. That makes 8 + 2 = 10
    // blocks received, with received entries 2, 3 and 4 all the same block.
    box_.reply = [](int block, int attempt) { return block == 2 && attempt < 2 ? "er." : "ok."; };
    ASSERT_TRUE(run(Generation::Current, 8));
    ASSERT_EQ(box_.blocks.size(), 10u);
    EXPECT_EQ(box_.blocks[2], box_.blocks[3]);
    EXPECT_EQ(box_.blocks[3], box_.blocks[4]);
    EXPECT_EQ(box_.resendMarks, 2);
    // Each rejection logs a retry line naming the zero-based block index.
    EXPECT_EQ(desk_.log, (std::vector<std::string>{"  retry : 2 block", "  retry : 2 block"}));
    EXPECT_EQ(desk_.downloadProgress, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    EXPECT_EQ(desk_.serviced, 8);  // once per accepted block, not between repeats
}

TEST_F(Transfer, LegacyRejectsOnlyErAndLogsNoRetry) {
    image(3 * 1024);
    box_.legacy = true;
    box_.reply = [](int block, int attempt) -> std::string {
        // Block 1 is rejected once, block 2 gets silence and the rest get "xy!". The result is
        // four blocks received and one re-send mark, with no retry line in the log.
        if (block == 1 && attempt == 0) return "er.";
        return block == 2 ? "" : "xy!";  // anything but "er." accepts, silence too
    };
    ASSERT_TRUE(run(Generation::Legacy, 3));
    EXPECT_EQ(box_.blocks.size(), 4u);
    EXPECT_EQ(box_.resendMarks, 1);
    EXPECT_TRUE(desk_.log.empty());
}

struct FailureCase {
    const char* name;
    Generation generation;
    std::function<std::string(int, int)> reply;
    std::vector<std::string> log;
    // The number of blocks the box receives before the transfer stops, re-sends included.
    std::size_t blocksSent;
};

TEST_F(Transfer, FailuresEndAtOnceWithTheGenerationsLine) {
    using G = Generation;
    // Current stops as soon as its first block is rejected, after one retry line. A later block is
    // sent eleven times (ten retries) before the fail line; with block 0 accepted, that is 11
    // blocks. Legacy ends the same way but logs only its fail line, which has no leading spaces.
    const std::vector<FailureCase> cases = {
        {"current, first block rejected", G::Current, [](int, int) { return "er."; },
         {"  retry : 0 block", "  DownLoad Fail !!"}, 1},
        {"current, silent box", G::Current, [](int, int) { return ""; },
         {"  retry : 0 block", "  DownLoad Fail !!"}, 1},
        {"legacy, first block rejected", G::Legacy, [](int, int) { return "er."; }, {"DownLoad Fail !!"}, 1},
        {"current, ten rejections in a row", G::Current,
         [](int block, int) { return block == 1 ? "er." : "ok."; },
         {"  retry : 1 block", "  retry : 1 block", "  retry : 1 block", "  retry : 1 block",
          "  retry : 1 block", "  retry : 1 block", "  retry : 1 block", "  retry : 1 block",
          "  retry : 1 block", "  retry : 1 block", "  DownLoad Fail !!"},
         11},
        {"legacy, ten rejections in a row", G::Legacy,
         [](int block, int) { return block == 1 ? "er." : "ok."; }, {"DownLoad Fail !!"}, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh box so its counters start at zero. The link is pointed at it, and
        // the log and upload state are reset.
        BlockBox box;
        box.legacy = c.generation == G::Legacy;
        box.reply = c.reply;
        link_.setBox(&box);
        desk_.log.clear();
        state_ = {};
        image(4 * 1024);
        EXPECT_FALSE(run(c.generation, 4));
        EXPECT_EQ(desk_.log, c.log);
        EXPECT_EQ(box.blocks.size(), c.blocksSent);
        // Each re-send is preceded by one 'A', except that block 0 is never re-sent and the final
        // rejection has no re-send after it. For 11 blocks that gives 11 - 1 - 1 = 9; for one
        // block it gives 0.
        EXPECT_EQ(box.resendMarks, static_cast<int>(c.blocksSent) - 1 - (c.blocksSent > 1 ? 1 : 0));
    }
}

TEST_F(Transfer, SyncCharacterAfterEveryEleventhBlockWrapsAfterZero) {
    image(132 * 1024);
    std::vector<char> seen;
    box_.sync = [&](int accepted) {
        const char c = "1234567890"[(accepted / 11 - 1) % 10];
        seen.push_back(c);
        return c;
    };
    ASSERT_TRUE(run(Generation::Current, 132));
    // 132 accepted blocks give 12 sync characters, and the twelfth wraps from '0' back to '1'.
    EXPECT_EQ(std::string(seen.begin(), seen.end()), "123456789012");
}

TEST_F(Transfer, WrongOrMissingSyncCharacterFails) {
    // '2' is wrong because the first expected character is '1', and '\0' means none is sent.
    // Either way, both generations stop right after the 11th block.
    for (char sync : {'2', '\0'}) {
        for (auto g : {Generation::Current, Generation::Legacy}) {
            BlockBox box;
            box.legacy = g == Generation::Legacy;
            box.sync = [&](int) { return sync; };
            link_.setBox(&box);
            desk_.log.clear();
            image(12 * 1024);
            EXPECT_FALSE(run(g, 12));
            EXPECT_EQ(box.blocks.size(), 11u);
            EXPECT_EQ(desk_.log.back(), g == Generation::Current ? "  DownLoad Fail !!" : "DownLoad Fail !!");
        }
    }
}

TEST_F(Transfer, CurrentBoxSilentOnALaterBlockIsJudgedOnWhatTheLastReplyLeft) {
    image(13 * 1024);
    // silent on block 5: "ok." is still in the reply variables, so it counts as accepted;
    // silent on block 12 (right after a sync character) is a rejection, and it goes again.
    box_.reply = [](int block, int attempt) { return (block == 5 || (block == 11 && attempt == 0)) ? "" : "ok."; };
    ASSERT_TRUE(run(Generation::Current, 13));
    EXPECT_EQ(desk_.log, (std::vector<std::string>{"  retry : 11 block"}));
}

TEST_F(Transfer, LostPortEndsTheTransferAtOnce) {
    image(4 * 1024);
    box_.reply = [&](int block, int) -> std::string {
        // The port is lost while block 1 is answered. The transfer stops after the second block,
        // and the only log line is the port-lost line.
        if (block == 1) link_.hangUp();
        return "ok.";
    };
    EXPECT_FALSE(run(Generation::Legacy, 4));
    EXPECT_EQ(desk_.log, (std::vector<std::string>{std::string(shell::kPortLostLine)}));
    EXPECT_EQ(box_.blocks.size(), 2u);
}

TEST(ImageFile, FolderOrMissingFileCannotBeOpenedAndUploadsShareAHeldFile) {
    const fs::path dir = fs::temp_directory_path() / ("stb-image-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const fs::path& p : {dir / "missing.bin", dir}) {
        try {
            transfer::ImageFile file(p.string());
            ADD_FAILURE() << "opened " << p;
        } catch (const shell::RunError& e) {
            // A missing file and a folder give the same text: "Cannot open file " followed by the
            // path.
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + p.string());
        }
    }
    std::ofstream(dir / "rom.bin") << "x";
    {
        transfer::ImageFile held((dir / "rom.bin").string());
        // openCount is the number of ImageFile objects open at once. It falls back to 0 once both
        // go out of scope.
        EXPECT_EQ(transfer::ImageFile::openCount(), 1);
        // A second upload of the same image reads it too (a writer is kept out: the headless tests).
        transfer::ImageFile again((dir / "rom.bin").string());
        EXPECT_EQ(transfer::ImageFile::openCount(), 2);
    }
    EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    fs::remove_all(dir);
}

// The file is read ahead in large pieces; whatever size the reads ask for, every byte comes once and
// in order, the legacy head drop leaves the 65,537th byte next, and a closed file reads nothing.
TEST(ImageFile, EveryByteOnceAndInOrderAcrossTheReadAhead) {
    const fs::path dir = fs::temp_directory_path() / ("stb-image-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Two full read-ahead buffers plus 1500 bytes, so reads cross buffer refills and end partway
    // through a buffer.
    const std::size_t length = 2 * transfer::ImageFile::kReadAhead + 1500;
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    std::ofstream(dir / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::string path = (dir / "image.bin").string();

    // Request sizes run from one byte up to more than the whole file.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1024}, std::size_t{70'000}, length + 5}) {
        SCOPED_TRACE(piece);
        transfer::ImageFile file(path);
        Bytes got;
        Bytes buffer(piece);
        // read returns the number of bytes copied, and 0 once the file is exhausted.
        for (std::size_t n; (n = file.read(buffer.data(), piece)) > 0;) got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(got, data);
    }
    {
        transfer::ImageFile file(path);
        legacy::dropHead(file);
        std::uint8_t b = 0;
        ASSERT_EQ(file.read(&b, 1), 1u);
        EXPECT_EQ(b, data[65'536]);
        file.close();
        // After close, a read copies nothing and returns 0.
        EXPECT_EQ(file.read(&b, 1), 0u);
    }
    fs::remove_all(dir);
}

}  // namespace
