#include "current/verification.h"

#include <string>

#include "protocol/await_byte.h"
#include "protocol/failure_lines.h"
#include "protocol/progress.h"
#include "protocol/shared_steps.h"

namespace current {
namespace {

constexpr std::uint8_t kGoOn = 0x1F;       // the PC's "go on", and the box's "RAM report follows"
constexpr std::uint8_t kTableStart = 0x1E;  // the box is ready for the version and the date
constexpr std::uint8_t kTableWritten = 'W';

class Verification {
public:
    Verification(shell::SerialLink& link, shell::Window& window, shell::UpgradeNotes& notes,
                 const ImageDescription& description, const transfer::ImageSize& size)
        : link_(link), window_(window), notes_(notes), description_(description), size_(size) {}

    bool run(std::uint8_t totalChecksum);

private:
    bool fail(std::string_view line) {
        window_.appendLog(line);
        return false;
    }
    bool silent() { return fail(shell::silenceLine(link_)); }
    bool await(std::uint8_t& b) { return shell::awaitByte(link_, b); }
    // Drops bytes until `wanted` comes; a box that sends anything else for kNoAnswerLimitMs is no
    // answer either.
    bool awaitValue(std::uint8_t wanted) { return shell::awaitValue(link_, wanted); }

    // n characters, each one read; a read that gets nothing repeats the character before it.
    void readChars(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            link_.readByte(receive_);
            report_ += static_cast<char>(receive_);
        }
    }
    // Two bytes that are dropped (the first waited for), then n characters. False when the box
    // did not start it.
    bool readReport(std::size_t n) {
        report_.clear();
        if (!await(receive_)) return false;
        link_.readByte(receive_);
        readChars(n);
        return !link_.lost();
    }

    bool reports(std::uint8_t totalChecksum);
    bool flashWrite();
    bool versionTable();
    bool succeed();

    shell::SerialLink& link_;
    shell::Window& window_;
    shell::UpgradeNotes& notes_;
    const ImageDescription& description_;
    const transfer::ImageSize& size_;
    std::uint8_t receive_ = 0;  // the receive variable: keeps its byte when a read gets nothing
    std::string report_;
};

bool Verification::run(std::uint8_t totalChecksum) {
    return reports(totalChecksum) && flashWrite() && versionTable() && succeed();
}

// The download report, the checksum figures and the report on the image in RAM.
bool Verification::reports(std::uint8_t totalChecksum) {
    link_.flushInput();
    link_.sendByte(totalChecksum);

    if (!readReport(18)) return silent();
    if (report_ != "CRC OK. : DownLoad") return fail("  DownLoad BAD CRC !!");
    window_.appendLog("4. DownLoad OK");

    // Three checksum figures, not evaluated; then anything up to the box's 0x1F.
    std::uint8_t figure = 0;
    if (!await(figure)) return silent();
    link_.readByte(figure);
    link_.readByte(figure);
    if (!awaitValue(kGoOn)) return silent();

    report_.clear();
    link_.readByte(receive_);
    std::uint8_t dropped = 0;
    link_.readByte(dropped);
    readChars(19);
    if (link_.lost()) return silent();
    if (report_ != "CRC OK. : Ram Image") return fail("  Ram Image BAD CRC !!");
    window_.appendLog("5. Ram Image CRC OK");
    return true;
}

bool Verification::flashWrite() {
    notes_.stepReached(shell::Step::Flash);
    link_.flushInput();
    link_.sendByte(kGoOn);
    const std::int32_t marks = shell::flashMarkCount(size_.BlockCount);
    for (std::int32_t k = 0; k < marks; ++k) {
        std::uint8_t mark = 0;
        if (!await(mark)) return silent();
        // The last mark is taken whatever it is.
        if (mark != shell::kFlashWriteMark && k != marks - 1) return fail("  Flash Write Error !!");
        window_.setFlashProgress(shell::percentHalfEven(k + 1, marks));
    }
    if (!readReport(24)) return silent();
    if (report_ != "CRC OK. : Flash image !!") return fail("  Flash Image BAD CRC !!");
    window_.appendLog("6. Flash Image CRC OK");
    return true;
}

bool Verification::versionTable() {
    notes_.stepReached(shell::Step::VersionTable);
    link_.flushInput();
    link_.sendByte(kGoOn);
    if (!readReport(26)) return silent();
    if (report_ != "Update software version!!!") return fail("  ERROR: Update software version!!!");

    link_.sendByte(kGoOn);
    if (!awaitValue(kTableStart)) return silent();
    if (const VersionPair* pair = versionTablePair(description_)) {
        link_.sendByte(pair->Major);
        link_.sendByte(pair->Minor);
    }
    link_.flushInput();
    link_.sendText(description_.StartDate);

    std::uint8_t written = 0;
    if (!await(written)) return silent();
    if (written == kTableWritten) window_.appendLog("  Version Table Write OK!");

    if (!readReport(26)) return silent();
    if (report_ != "CRC OK. : Version Table !!") return fail("  CRC ERROR: Update software version!!!");
    return true;
}

bool Verification::succeed() {
    link_.sendByte(kGoOn);
    window_.appendLog("7. Update Version Table OK");
    window_.appendLog(std::string(39, '-'));
    window_.appendLog("Congraturation! Software Upgrade OK !!!");
    window_.appendLog("Please Turn Off and On the STB set !!!");
    window_.setAnimationPlaying(false);
    shell::endUpgraded(window_, notes_, "Congraturation! Software Upgrade OK !!!!");
    return true;
}

}  // namespace

const VersionPair* versionTablePair(const ImageDescription& d) {
    switch (d.VersionTableSelector) {
    case 1: return &d.BootloaderVersion;
    case 2: return &d.NativeVersion;
    case 3: return &d.App1Version;
    case 4: return &d.App2Version;
    default: return nullptr;
    }
}

bool verifyAndProgram(shell::SerialLink& link, shell::Window& window, shell::UpgradeNotes& notes,
                      const ImageDescription& description, const transfer::ImageSize& size,
                      std::uint8_t totalChecksum) {
    return Verification(link, window, notes, description, size).run(totalChecksum);
}

}  // namespace current
