// The steps that both download procedures take alike: the port opened at start-up, a hidden word
// typed into the window, the poll and the box's answer to it, a refusal, the start of the upgrade,
// the box's flash marks, and the end of an upgrade that failed.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"

namespace shell {

// Sent on every tick of the poll; a box that is switched on answers it.
inline constexpr std::uint8_t kPollByte = 0x1F;
// The box sends one for each part of the image it has written to flash.
inline constexpr std::uint8_t kFlashWriteMark = '@';

inline constexpr std::string_view kCannotConnectText = "Error: could not connect.  Check COM port settings";

// Opens the link at start-up. A port that cannot be opened is told in a message box, and the
// start-up goes on without it.
void connectLink(SerialLink& link, Window& window);

// One typed key against a hidden word. matchCount is the 1-based position of the character
// expected next: a matching key moves it on; any other key sets it back to 1 and is not tried as
// the word's first character. True when this key completed the word (matchCount is then one past
// its last character).
bool matchWordKey(std::int32_t& matchCount, char key, std::string_view word);

// The box's answer to the poll: a nonzero byte, one byte not looked at, then "ACK". All five are
// read once each into `answer`, which starts at 0, so a read that gets nothing repeats the byte
// before it. True when the answer is good; `answer` then holds its last byte.
bool readPollAnswer(SerialLink& link, std::uint8_t& answer);

// A refusal: the log line, the attempt's end told to the notes, the message box, and the window
// closes. Nothing more goes to the box.
void refuse(Window& window, UpgradeNotes& notes, Outcome outcome, std::string_view logLine, std::string_view boxText);

// The two lines that say the upgrade and its download have started.
void logUpgradeStart(Window& window);

// The box writes the blocks to flash and sends one mark for each started four of them.
std::int32_t flashMarkCount(std::int32_t blockCount);

// An upload that failed has logged its own line: the attempt's end is told to the notes (failed, or
// the port's loss or the window's close), the box "Software Upgrade Fail !!!" follows, and the
// window closes.
void endFailedUpgrade(Window& window, UpgradeNotes& notes, Outcome outcome);

// The end of a successful upgrade: told to the notes, then the box with its text, and the window
// closes.
void endUpgraded(Window& window, UpgradeNotes& notes, std::string_view boxText);

}  // namespace shell
