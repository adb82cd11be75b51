// A box of the current generation: it answers the mode tag after the poll with its
// identification and address, takes the start command and the image blocks, and then reports its
// checks, its flash writing and its version table, step by step. Each answer goes out only once
// the PC has asked for it, so the PC's flushes never eat one. Its identity and its faults are
// plain settings.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/box.h"

namespace sim {

// What the box sends, in the order of an upgrade. "Silent from" one of them means the box sends
// nothing from there on.
enum class CurrentBoxStep {
    PollAnswer,
    SoftwareNumber,
    TargetInfo,
    AddressBlock,
    AddressEcho,
    BlockReplies,
    DownloadReport,
    ChecksumFigures,
    RamReport,
    FlashMarks,
    FlashReport,
    Prompt,
    TableStart,
    WriteAck,
    TableReport,
};

// The fixed texts the box reports.
enum class CurrentBoxReport { Download, RamImage, FlashImage, Prompt, VersionTable };

struct CurrentBoxSettings {
    struct Pair {
        std::uint8_t major = 0, minor = 0;
    };

    // Identity.
    std::uint8_t answerByte0 = 0x06;  // the first byte of the poll answer; 0 means "no answer"
    std::uint8_t answerByte1 = 0x00;
    std::optional<std::uint8_t> softwareNumber;  // unset: the number of the mode whose tag came
    std::array<std::uint8_t, 2> oui{0x1B, 0x2C};
    Pair modelCode{0x01, 0x02};
    Pair hardware{0x01, 0x00};
    Pair bootloader{0x01, 0x00};
    Pair native{0x02, 0x00};
    Pair app1{0x01, 0x00};
    Pair app2{0x01, 0x00};
    std::array<std::uint8_t, 5> startDate{0, 5, 1, 1, 9};
    std::uint32_t downloadAddress = 0x8001'0000;
    std::array<std::uint32_t, 3> furtherAddresses{0x8000'0000, 0x8100'0000, 0x0040'0000};

    // Timing (virtual milliseconds).
    std::int64_t powerOnAtMs = 0;    // bytes before this moment are not seen
    std::int64_t replyDelayMs = 1;   // from the PC's byte to the box's answer
    std::int64_t ramCheckMs = 40;    // before the 0x1F that leads the RAM report
    std::int64_t flashEraseMs = 200; // before the first flash mark
    std::int64_t markDelayMs = 20;   // between flash marks
    std::int64_t quietGapMs = 50;    // the version and date input ends after this long without a byte
    // Once the start command has come, the PC never leaves the line quiet for long while the box
    // waits for it; after this long the box takes it for gone (failed or ended) and waits for a
    // poll again, ready for the program's next run.
    std::int64_t idleResetMs = 1'000;

    // Faults.
    std::map<int, int> rejectBlock;                 // block index -> how often "er." before "ok."
    int syncFaultAt = -1;                           // which sync character (0-based) goes wrong
    std::optional<std::uint8_t> syncFaultByte;      // sent instead of it; unset: none is sent
    std::optional<CurrentBoxStep> silentFrom;
    std::optional<CurrentBoxStep> hangUpFrom;       // the cable is pulled instead of this answer
    // Instead of this answer and all that follow, the box streams junkByte every junkEveryMs, for
    // ever (a box gone mad, or noise on the line).
    std::optional<CurrentBoxStep> junkFrom;
    std::uint8_t junkByte = '#';
    std::int64_t junkEveryMs = 10;
    int addressBlockBytes = 16;                     // how much of the address block is sent
    std::array<std::optional<std::string>, 5> reportText;  // a report sent instead of the true one
    std::array<int, 5> reportFillers{2, 2, 2, 2, 2};       // bytes before each report's text
    int badMark = -1;                               // this flash mark (0-based) is not '@'
    std::uint8_t badMarkByte = '#';
    std::uint8_t writeAck = 'W';
    std::string strayBeforeRamReport = "\r\n";      // before the 0x1F that leads the RAM report
    std::string strayBeforeTableStart = "\r\n";     // before the 0x1E
    int versionBytesExpected = 2;                   // how the version and date input is split
};

// What the box got.
struct CurrentBoxRecord {
    int tagsAnswered = 0;
    std::string modeTag;                     // the last tag answered
    std::vector<std::uint8_t> startCommand;  // all eight bytes
    std::vector<std::uint8_t> image;         // the 1024 bytes of every accepted block, in order
    int blocksAccepted = 0;
    int rejections = 0;  // "er." answers
    int resends = 0;     // 'A' bytes taken
    std::optional<std::uint8_t> totalChecksum;
    std::vector<std::uint8_t> tableInput;  // everything after the 0x1E
    std::vector<std::uint8_t> versionBytes;
    std::string startDate;
    bool finished = false;  // the PC's final 0x1F came
};

class CurrentBox : public Box {
public:
    explicit CurrentBox(CurrentBoxSettings settings = {}) : settings_(std::move(settings)) {}

    void receive(std::uint8_t b, std::int64_t nowMs) override;
    void advance(std::int64_t nowMs) override;
    std::optional<std::int64_t> nextWakeMs() const override;
    bool hungUp() const override { return hungUp_; }

    CurrentBoxSettings& settings() { return settings_; }
    const CurrentBoxRecord& record() const { return record_; }

private:
    enum class Phase {
        WaitTag,
        WaitStart,
        Blocks,
        WaitTotal,
        WaitFlashGo,
        WaitPromptGo,
        WaitTableGo,
        TableInput,
        WaitFinal,
        Done,
        Stopped,
    };

    // Sends bytes at atMs unless the box is silent (or its cable pulled) from `step` on; a box
    // that went silent stops.
    bool send(CurrentBoxStep step, std::int64_t atMs, const std::string& bytes);
    std::string report(CurrentBoxReport which, const std::string& trueText) const;
    bool tagCame(std::uint8_t b);
    void answerTag(std::int64_t nowMs);
    void takeStartCommand(std::uint8_t b, std::int64_t nowMs);
    void takeBlockByte(std::uint8_t b, std::int64_t nowMs);
    void takeTotalChecksum(std::uint8_t b, std::int64_t nowMs);
    void writeFlash(std::int64_t nowMs);
    void finishTableInput(std::int64_t nowMs);
    void newSession();

    CurrentBoxSettings settings_;
    CurrentBoxRecord record_;
    Phase phase_ = Phase::WaitTag;
    std::string recent_;  // the last six bytes: the poll byte and a tag
    int tagMode_ = 0;
    std::string start_;
    int blocks_ = 0;
    std::vector<std::uint8_t> block_;
    bool awaitingResend_ = false;
    std::map<int, int> rejected_;  // block index -> "er." answers so far
    int syncSent_ = 0;
    std::int64_t quietUntilMs_ = 0;
    std::int64_t lastActivityMs_ = 0;  // the last byte either way
    std::optional<std::int64_t> hangUpAtMs_;
    std::optional<std::int64_t> junkAtMs_;  // the next junk byte
    bool hungUp_ = false;
};

}  // namespace sim
