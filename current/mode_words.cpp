/*
 * Keeps eight word matchers and advances all of them on every key, reporting the lowest mode whose
 * word completes.
 */
#include "current/mode_words.h"

#include "protocol/shared_steps.h"

namespace current {

void ModeWordMatchers::reset(const std::array<std::string_view, 8>& words) {
    for (std::size_t i = 0; i < matchers_.size(); ++i) matchers_[i] = {std::string(words[i]), 1};
}

std::uint8_t ModeWordMatchers::feed(char key) {
    std::uint8_t chosen = 0;
    for (std::size_t i = 0; i < matchers_.size(); ++i) {
        ModeWordMatcher& m = matchers_[i];
        // Every matcher is fed even after one completes, so each counter follows every typed key.
        if (shell::matchWordKey(m.MatchCount, key, m.ModeKeyword) && chosen == 0)
            chosen = static_cast<std::uint8_t>(i + 1);
    }
    return chosen;
}

}  // namespace current
