// The simulated legacy box itself: its settings as stb-sim takes them, and its readiness for the
// next program after a dialogue that broke off.
#include <gtest/gtest.h>

#include "sim/legacy_box_options.h"

namespace {

TEST(LegacyBoxSettings, TakenFromText) {
    sim::LegacyBoxSettings s;
    std::string error;
    for (std::string_view key : sim::legacySettingKeys()) {
        // Every listed key is known (its value may not fit).
        applyLegacySetting(s, key, "", error);
        EXPECT_EQ(error.find("unknown"), std::string::npos) << key;
    }
    s = {};
    const std::pair<const char*, const char*> good[] = {
        {"oui", "0A1B2C"},       {"model", "ABC"},           {"hardware", "2.7"},
        {"software", "1.123"},   {"silent-from", "sync:1"},  {"bad-marks", "0,3"},
        {"flash-report", "\\r\\x41 x"}, {"mark-delay-ms", "250"}, {"reject-block", "-1"},
    };
    for (const auto& [key, value] : good) EXPECT_TRUE(applyLegacySetting(s, key, value, error)) << key << ": " << error;
    EXPECT_EQ(s.oui, (std::array<std::uint8_t, 3>{0x0A, 0x1B, 0x2C}));
    EXPECT_EQ(s.modelName, "ABC");
    EXPECT_EQ(s.hardwareMajor, 2);
    EXPECT_EQ(s.hardwareMinor, 7);
    EXPECT_EQ(s.softwareMinor, 123);
    EXPECT_EQ(s.silentFrom, sim::LegacyStep::SyncChars);
    EXPECT_EQ(s.silentAfter, 1);
    EXPECT_EQ(s.badMarks, (std::set<int>{0, 3}));
    EXPECT_EQ(s.flashReport, "\rA x");
    EXPECT_EQ(s.markDelayMs, 250);

    const std::pair<const char*, const char*> bad[] = {
        {"oui", "0A1B"}, {"hardware", "1"}, {"software", "1.256"}, {"silent-from", "later"},
        {"bad-marks", "1,,2"}, {"power-on-ms", "-5"}, {"colour", "red"},
    };
    for (const auto& [key, value] : bad) EXPECT_FALSE(applyLegacySetting(s, key, value, error)) << key;
}

TEST(LegacyBox, ReadyForANewPollOnceTheLineWasQuiet) {
    sim::LegacyBox box;
    auto say = [&](std::string_view text, std::int64_t at) {
        for (char c : text) box.receive(static_cast<std::uint8_t>(c), at);
    };
    say("\x1F" "PC___", 0);
    EXPECT_EQ(box.polls, 1);
    EXPECT_EQ(box.outbox().size(), 5u + 17u);  // the answer and the identification
    box.outbox().clear();

    say("\x1F" "PC___", 1'000);  // soon after: taken as the start of the download
    EXPECT_EQ(box.polls, 1);
    EXPECT_TRUE(box.sizeBytes.has_value());

    say("\x1F" "PC___", 5'000);  // a program started again after a quiet line
    EXPECT_EQ(box.polls, 1);     // counts of the new dialogue
    EXPECT_FALSE(box.sizeBytes.has_value());
    EXPECT_EQ(box.outbox().size(), 5u + 17u);
}

}  // namespace
