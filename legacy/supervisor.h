// The hidden supervisor word: typed in a row, it switches the downloader to supervisor mode, in
// which the box is polled with "SUPER", nothing is checked and the whole of rom.bin is sent.
#pragma once

#include <cstdint>
#include <string_view>

namespace legacy {

// One typed key against the word. matchCount is the 1-based position of the character expected
// next. A matching key moves it on; any other key sets it back to 1 and is not tried as the word's
// first character. True when this key completed the word.
bool matchKeyword(std::int32_t& matchCount, char key, std::string_view keyword);

}  // namespace legacy
