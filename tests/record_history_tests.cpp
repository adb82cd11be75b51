// history.csv shared by programs that end their attempts at the same moment: one header, and every
// line whole. The programs are real processes (record_append_helper), each with its own lock.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "record/session_record.h"

namespace {

namespace fs = std::filesystem;

TEST(HistoryShared, SixteenProgramsAtOnceGiveOneHeaderAndSixteenWholeLines) {
    const fs::path folder = fs::temp_directory_path() / ("stb-history-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    constexpr int kPrograms = 16;
    // Lines longer than a pipe's or a page's atomic write, so that unlocked appends could mix.
    constexpr std::size_t kLength = 200'000;
    const fs::path go = folder / "go";
    std::ostringstream command;
    command << "for i in $(seq 0 " << kPrograms - 1 << "); do '" << RECORD_APPEND_HELPER << "' '" << folder.string()
            << "' $i " << kLength << " '" << go.string() << "' & done; sleep 1; touch '" << go.string() << "'; wait";
    ASSERT_EQ(std::system(command.str().c_str()), 0);

    std::ifstream in(folder / "history.csv", std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, std::string(shell::SessionRecord::kHistoryHeader) + "\r");
    const auto commas = std::count(line.begin(), line.end(), ',');
    std::set<char> seen;
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // ...,success,AAAA...A,0.000,...\r: the deciding line of one program only, whole, and then
        // the duration and the columns after it, as many as the header has.
        const std::size_t at = line.find(",success,");
        ASSERT_NE(at, std::string::npos) << line.substr(0, 200);
        const std::string deciding = line.substr(at + 9, kLength);
        EXPECT_EQ(deciding, std::string(kLength, deciding[0])) << "a line was mixed with another";
        EXPECT_EQ(line.substr(at + 9 + kLength, 7), ",0.000,");
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), commas);
        EXPECT_EQ(line.back(), '\r');
        seen.insert(deciding[0]);
    }
    EXPECT_EQ(lines, kPrograms);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kPrograms));
    EXPECT_FALSE(fs::exists(folder / shell::SessionRecord::kPendingFile));
    fs::remove_all(folder);
}

}  // namespace
