// The hidden words that choose a download mode, one matcher per mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace current {

struct ModeWordMatcher {
    std::string ModeKeyword;     // six characters, compared byte for byte
    std::int32_t MatchCount = 1;  // position (1..6) of the character expected next; 7 when matched
};

class ModeWordMatchers {
public:
    // Puts the words in place (mode order) and sets every counter to 1.
    void reset(const std::array<std::string_view, 8>& words);

    // Moves every counter by one typed character and returns the mode (1..8) whose word is now
    // complete, the lowest when several are, or 0.
    std::uint8_t feed(char key);

    const ModeWordMatcher& operator[](std::size_t i) const { return matchers_[i]; }

private:
    std::array<ModeWordMatcher, 8> matchers_{};
};

}  // namespace current
