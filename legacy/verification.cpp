/*
 * Follows the legacy box through its checks after the last block. followVerification sends the
 * TotalChecksum, then reads the box's replies in one fixed order through a Reader that stores each
 * byte in state.Reply[0]: filler bytes dropped, then the download report, the RAM image report,
 * the flash marks and the flash image report. A wrong report ends the run with its own log line; a
 * lost port ends it with the link's lost line.
 */
#include "legacy/verification.h"

#include <string>

#include "protocol/failure_lines.h"
#include "protocol/progress.h"
#include "protocol/shared_steps.h"

namespace legacy {
namespace {

// The box's bytes as one run of reads, each once; stops at once when the port has gone.
class Reader {
public:
    // receive is held by reference, so each byte read lands in the caller's variable.
    Reader(shell::SerialLink& link, std::uint8_t& receive) : link_(link), receive_(receive) {}

    bool drop(int count) {
        for (int i = 0; i < count; ++i) {
            if (!next()) return false;
        }
        return true;
    }
    // text is cleared first, so after a lost port it holds only the characters read before.
    bool report(std::size_t length, std::string& text) {
        text.clear();
        for (std::size_t i = 0; i < length; ++i) {
            if (!next()) return false;
            text += static_cast<char>(receive_);
        }
        return true;
    }
    // Only lost() ends a run; a byte that does not come leaves the previous one in receive_.
    bool next() {
        link_.readByte(receive_);
        return !link_.lost();
    }
    std::uint8_t last() const { return receive_; }

private:
    shell::SerialLink& link_;
    std::uint8_t& receive_;
};

}  // namespace

bool reportAccepted(std::string_view report, std::string_view expected) {
    if (report == expected) return true;
    // Example: "CRC OK. : DownLoad" also passes as "RC OK. : DownLoad ", the same 18 characters.
    const std::string shifted = std::string(expected.substr(1)) + " ";
    return report == shifted;
}

bool flashReportAccepted(std::string_view report) {
    // The size test comes first, so substr(3, 7), characters 4 to 10, always lies within the 21
    // characters.
    return reportAccepted(report, kFlashImageReport) ||
           (report.size() == kFlashImageReport.size() && report.substr(3, 7) == "CRC OK.");
}

bool followVerification(shell::SerialLink& link, shell::Window& window, shell::UpgradeNotes& notes,
                        std::int32_t blocksSent, transfer::UploadState& state) {
    Reader box(link, state.Reply[0]);
    auto portLost = [&] {
        window.appendLog(shell::lostLine(link));
        return false;
    };
    std::string report;

    // The checksum goes before any reply is read, since the box's reports follow it.
    link.sendByte(state.TotalChecksum);

    // Each stage drops a fixed count of bytes before its report: 2 here, 4 before the RAM report,
    // 4 before the marks, 3 before the flash report.
    if (!box.drop(2) || !box.report(kDownloadReport.size(), report)) return portLost();
    if (!reportAccepted(report, kDownloadReport)) {
        window.appendLog("DownLoad BAD CRC !!");
        return false;
    }
    window.appendLog("4. DownLoad OK");

    if (!box.drop(4) || !box.report(kRamImageReport.size(), report)) return portLost();
    if (!reportAccepted(report, kRamImageReport)) {
        window.appendLog("Ram Image BAD CRC !!");
        return false;
    }
    window.appendLog("5. Ram Image CRC OK");

    if (!box.drop(4)) return portLost();

    notes.stepReached(shell::Step::Flash);
    // The box writes what it received: one mark for each started 4 KiB of the blocks sent. The
    // last mark is not judged.
    const std::int32_t marks = shell::flashMarkCount(blocksSent);
    for (std::int32_t i = 0; i < marks; ++i) {
        if (!box.next()) return portLost();
        // A wrong mark only logs; the loop goes on, and the flash report decides the outcome.
        if (box.last() != shell::kFlashWriteMark && i != marks - 1) window.appendLog("Flash Write Error !!");
        window.setFlashProgress(shell::percentHalfEven(i + 1, marks));
    }

    if (!box.drop(3) || !box.report(kFlashImageReport.size(), report)) return portLost();
    if (!flashReportAccepted(report)) {
        window.appendLog("Flash Image BAD CRC !!");
        return false;
    }
    window.appendLog("6. Flash Image CRC OK");
    // A line of 39 dashes.
    window.appendLog(std::string(39, '-'));
    window.appendLog("Software Upgrade OK !!!");
    window.appendLog("Please Turn Off and On  !!!");
    window.setAnimationPlaying(false);
    shell::endUpgraded(window, notes, "Software Upgrade OK !!!!");
    return true;
}

}  // namespace legacy
