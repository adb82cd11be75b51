#include "current/mode_words.h"

namespace current {

void ModeWordMatchers::reset(const std::array<std::string_view, 8>& words) {
    for (std::size_t i = 0; i < matchers_.size(); ++i) matchers_[i] = {std::string(words[i]), 1};
}

std::uint8_t ModeWordMatchers::feed(char key) {
    for (ModeWordMatcher& m : matchers_) {
        const auto expected = static_cast<std::size_t>(m.MatchCount - 1);
        // A character that breaks a started match is not tried as the start of a new one.
        if (expected < m.ModeKeyword.size() && key == m.ModeKeyword[expected])
            ++m.MatchCount;
        else
            m.MatchCount = 1;
    }
    for (std::size_t i = 0; i < matchers_.size(); ++i) {
        if (matchers_[i].MatchCount >= 7) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

}  // namespace current
