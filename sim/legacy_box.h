// A box of the older generation as the simulator plays it: it answers the poll text "PC___"
// with its answer and its 17-byte identification (or "SUPER" with the answer alone), takes the
// start ("ok" and the block count, or the block count alone), takes 1 KiB blocks with their
// checksums, and after the last one checks the total, "writes" its flash and reports each step.
// Its identity, its timing and its faults are plain settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/box.h"

namespace sim {

// The stages at which the box speaks, in order; silence can start at any of them.
enum class LegacyStep { Never, PollAnswer, MachineInfo, BlockReplies, SyncChars, DownloadReport, RamReport, FlashMarks, FlashReport };

struct LegacyBoxSettings {
    // Identity, as its 17-byte MachineInfo tells it.
    std::array<std::uint8_t, 3> oui{0x00, 0x1A, 0x2B};
    std::array<std::uint8_t, 2> unused{0x00, 0x00};
    std::string modelName = "VLT-2000";  // sent as eight characters, cut or padded with blanks
    std::uint8_t hardwareMajor = 1, hardwareMinor = 5;
    std::uint8_t softwareMajor = 1, softwareMinor = 4;
    std::string pollAnswer{"\x06\x00" "ACK", 5};

    // Timing on the virtual clock, in ms. Every gap must stay below 200 ms, since the PC reads
    // each byte once.
    std::int64_t powerOnMs = 0;     // the box hears nothing before this moment
    std::int64_t replyDelayMs = 1;  // answer, identification, block replies
    std::int64_t checkDelayMs = 20; // before each report
    std::int64_t markDelayMs = 10;  // from one flash-write mark to the next
    // A box that hears nothing for this long in the middle of a dialogue goes back to waiting for
    // a poll, so that a program started again finds it ready (stb-sim runs for many attempts).
    std::int64_t restartAfterMs = 3'000;

    // What comes after the last block. The PC drops 2, 4, 4 and 3 bytes before the reports and
    // the marks; a shifted report is made by changing these.
    std::string beforeDownloadReport = "\r\n";
    std::string downloadReport = "CRC OK. : DownLoad";
    std::string badDownloadReport = "CRC ERR : DownLoad";  // when the total checksum is wrong
    std::string beforeRamReport = "\r\n\r\n";
    std::string ramReport = "CRC OK. : Ram Image";
    std::string beforeMarks = "\r\n\r\n";
    std::string beforeFlashReport = "\r\n\r";
    std::string flashReport = "CRC OK. : Flash image";

    // Faults.
    int badPollAnswers = 0;                              // the first polls get this answer instead
    std::string badPollAnswer{"\x06\x00" "NAK", 5};
    LegacyStep silentFrom = LegacyStep::Never;           // from this step on the box says nothing,
    int silentAfter = 0;                                 //   after this many bytes of that step
    int rejectBlock = -1;                                // "er." for this block (0-based) ...
    int rejectTimes = 0;                                 //   this many times, then "ok."
    int wrongSyncAt = 0;                                 // the n-th sync character (from 1) is wrong
    std::set<int> badMarks;                              // these marks (from 0) are "#", not "@"
    LegacyStep hangUpFrom = LegacyStep::Never;           // the cable is pulled at this step,
    int hangUpAfter = 0;                                 //   after this many bytes of it
    LegacyStep junkFrom = LegacyStep::Never;             // from this step on the box streams
    int junkAfter = 0;                                   //   junkByte every junkEveryMs, for ever,
    std::uint8_t junkByte = '#';                         //   after this many bytes of it
    std::int64_t junkEveryMs = 10;
};



class LegacyBox : public Box {
public:
    explicit LegacyBox(LegacyBoxSettings settings = {}) : settings_(std::move(settings)) {}

    void receive(std::uint8_t b, std::int64_t nowMs) override;
    void advance(std::int64_t nowMs) override;
    std::optional<std::int64_t> nextWakeMs() const override;
    bool hungUp() const override { return hungUp_; }

    LegacyBoxSettings& settings() { return settings_; }

    // What the box got in its latest dialogue.
    int polls = 0;                                // "PC___" and "SUPER" heard
    bool supervisorPoll = false;                  // the answered poll was "SUPER"
    bool gotOk = false;                           // "ok" came before the size
    std::optional<std::array<std::uint8_t, 2>> sizeBytes;  // KbLow, KbHigh as received
    std::vector<std::uint8_t> image;              // the accepted blocks, 1024 bytes each
    int blocksAccepted = 0;
    int rejections = 0;                           // "er." sent
    int resendMarks = 0;                          // 'A' received
    std::optional<std::uint8_t> totalChecksum;    // the PC's total, as received
    bool finished = false;                        // the flash image report went out
    int bytesAfterEnd = 0;                        // bytes heard once its part was done

private:
    enum class Phase { Idle, StartCommand, SizeBytes, Blocks, TotalChecksum, Done };

    void answerPoll(bool supervisor, std::int64_t nowMs);
    void takeBlockByte(std::uint8_t b, std::int64_t nowMs);
    void report(std::int64_t nowMs);
    void say(LegacyStep step, std::int64_t atMs, std::string_view bytes);
    void startBlocks(std::uint8_t kbLow, std::uint8_t kbHigh);
    void restart();

    LegacyBoxSettings settings_;
    Phase phase_ = Phase::Idle;
    std::string heard_;  // the last five bytes while idle
    std::vector<std::uint8_t> start_;
    std::vector<std::uint8_t> block_;
    int blocksExpected_ = 0;
    int blockRejections_ = 0;
    bool expectResend_ = false;
    int syncSent_ = 0;
    std::uint8_t sum_ = 0;
    bool silent_ = false;
    std::array<int, 9> stepBytes_{};
    std::int64_t lastHeardMs_ = 0;
    std::optional<std::int64_t> hangUpAtMs_;
    bool hungUp_ = false;
    std::optional<std::int64_t> junkAtMs_;  // the next junk byte
};

}  // namespace sim
