/*
 * Carries out the window steps both procedures share, each acting through the Window and
 * UpgradeNotes it is handed; refuse, endFailedUpgrade and endUpgraded tell the notes before the
 * modal box, then close the window.
 */
#include "protocol/shared_steps.h"

#include <string>

namespace shell {

void connectLink(SerialLink& link, Window& window) {
    if (!link.open()) window.showMessage(kCannotConnectText);
}

bool matchWordKey(std::int32_t& matchCount, char key, std::string_view word) {
    // A matchCount of 0 wraps to the largest size_t here, so it counts as a mismatch and is reset
    // to 1.
    const auto position = static_cast<std::size_t>(matchCount - 1);
    if (position >= word.size() || key != word[position]) {
        matchCount = 1;
        return false;
    }
    ++matchCount;
    // For the word "ab", the keys a then b take matchCount from 1 to 2 to 3, and 3 > 2 reports the
    // word complete.
    return static_cast<std::size_t>(matchCount) > word.size();
}

bool readPollAnswer(SerialLink& link, std::uint8_t& answer) {
    answer = 0;
    link.readByte(answer);
    if (answer == 0) return false;
    link.readByte(answer);
    std::string ack;
    for (int i = 0; i < 3; ++i) {
        link.readByte(answer);
        ack += static_cast<char>(answer);
    }
    return ack == "ACK";
}

void refuse(Window& window, UpgradeNotes& notes, Outcome outcome, std::string_view logLine, std::string_view boxText) {
    window.appendLog(logLine);
    notes.attemptEnded(outcome, logLine);
    window.showMessage(boxText);
    window.close();
}

void logUpgradeStart(Window& window) {
    window.appendLog("2. Start Software Upgrade");
    window.appendLog("3. Start DownLoad");
}

// Rounds up: 5 blocks give (5 + 3) / 4 = 2 marks.
std::int32_t flashMarkCount(std::int32_t blockCount) { return blockCount <= 0 ? 0 : (blockCount + 3) / 4; }

void endFailedUpgrade(Window& window, UpgradeNotes& notes, Outcome outcome) {
    notes.attemptEnded(outcome);
    window.showMessage("Software Upgrade Fail !!!");
    window.close();
}

void endUpgraded(Window& window, UpgradeNotes& notes, std::string_view boxText) {
    notes.stepReached(Step::Done);
    notes.attemptEnded(Outcome::Success);
    window.showMessage(boxText);
    window.close();
}

}  // namespace shell
