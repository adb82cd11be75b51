// The programs' command line: each option, the errors (one line saying what was wrong, the usage,
// status 2), help and version, and the start that enters the operator's folder before any window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "record/exit_status.h"
#include "app/program_start.h"
#include "app/working_folder.h"

namespace {

using namespace std::chrono_literals;
using shell::Exit;
using shell::Options;

// The fourth field shows up in the help as the example port, and the fifth as the port used when
// no name is set. The legacy terms use Windows-style names and print different help.
const shell::CommandLineTerms kTerms{"downloader", "3.3", shell::Generation::Current, "/dev/ttyUSB0", "/dev/ttyS0"};
const shell::CommandLineTerms kLegacyTerms{"downloader-legacy", "1.10", shell::Generation::Legacy, "COM5", "COM1"};

// The folders that exist for the parse.
bool knownFolder(const std::string& path) {
    // These names cover a space, a leading dash and non-ASCII text, so folder arguments are tested
    // without touching the disk.
    static const std::set<std::string> folders{"box", "-odd", "with space", "Ünïcode 한국", "other"};
    return folders.contains(path);
}

// Parses with kTerms unless told otherwise. Whether a folder exists is decided only by
// knownFolder's set.
shell::CommandLine parse(const std::vector<std::string>& arguments, const shell::CommandLineTerms& terms = kTerms) {
    return shell::parseCommandLine(arguments, terms, knownFolder);
}

// One argument list and the Options it must parse to.
struct OptionsCase {
    std::vector<std::string> arguments;
    Options expected;
};

TEST(CommandLine, EachOptionAndTheFolder) {
    // Starts from default Options and applies one change, so each case names only the fields that
    // differ from the defaults.
    const auto with = [](auto change) {
        Options options;
        change(options);
        return options;
    };
    // The empty argument list must give plain default Options.
    const OptionsCase cases[] = {
        {{}, Options{}},
        {{"--port", "/dev/ttyUSB3"}, with([](Options& o) { o.port = "/dev/ttyUSB3"; })},
        {{"--port=COM5"}, with([](Options& o) { o.port = "COM5"; })},
        {{"--port", "\\\\.\\COM12"}, with([](Options& o) { o.port = "\\\\.\\COM12"; })},
        {{"box"}, with([](Options& o) { o.folder = "box"; })},
        {{"with space", "--port", "COM2"}, with([](Options& o) { o.folder = "with space"; o.port = "COM2"; })},
        {{"Ünïcode 한국"}, with([](Options& o) { o.folder = "Ünïcode 한국"; })},
        {{"--", "-odd"}, with([](Options& o) { o.folder = "-odd"; })},
        {{"--list-ports"}, with([](Options& o) { o.listPorts = true; })},
        {{"--headless"}, with([](Options& o) { o.headless = true; })},
        {{"--headless", "--json", "-", "--wait-for-box", "2.5", "--on-address-mismatch", "continue", "box"},
         with([](Options& o) {
             o.headless = true;
             o.json = "-";
             // Seconds may be fractional: "2.5" becomes 2500 ms.
             o.waitForBox = 2500ms;
             o.onAddressMismatch = shell::OnAddressMismatch::Continue;
             o.folder = "box";
         })},
        {{"--json=out.json", "--wait-for-box=0", "--on-address-mismatch=stop", "--headless"}, with([](Options& o) {
             // The expected value leaves onAddressMismatch unset, so an explicit "stop" must parse
             // to the same value as leaving the option out.
             o.headless = true;
             o.json = "out.json";
             o.waitForBox = 0ms;
         })},
        {{"--headless", "--events", "-", "--json", "out.json"}, with([](Options& o) {
             o.headless = true;
             o.events = "-";
             o.json = "out.json";
         })},
        {{"--headless", "--events=run.events"}, with([](Options& o) {
             o.headless = true;
             o.events = "run.events";
         })},
        {{"--rack", "rack.txt"}, with([](Options& o) { o.rack = "rack.txt"; })},
        {{"--loop", "--rack=rack.txt", "--on-address-mismatch", "continue"}, with([](Options& o) {
             o.rack = "rack.txt";
             o.loop = true;
             o.onAddressMismatch = shell::OnAddressMismatch::Continue;
         })},
    };
    // Each case must parse to Options. When it does not, the Exit text is printed to show why.
    for (const auto& c : cases) {
        const auto line = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<Options>(line)) << ::testing::PrintToString(c.arguments) << ": "
                                                           << std::get<Exit>(line).text;
        EXPECT_EQ(std::get<Options>(line), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

struct ErrorCase {
    std::vector<std::string> arguments;
    const char* line;  // the first line of what is said
};

TEST(CommandLine, ErrorsSayWhatWasWrongThenTheUsageWithStatus2) {
    // The last case reports the unknown option, not the help. Arguments are read in order, and the
    // first one that ends the parse decides the result.
    const ErrorCase cases[] = {
        {{"--bogus"}, "downloader: unknown option '--bogus'"},
        {{"-p", "COM5"}, "downloader: unknown option '-p'"},
        {{"--port"}, "downloader: --port needs a port"},
        {{"--port="}, "downloader: --port needs a port"},
        {{"--port", "--headless"}, "downloader: --port needs a port"},
        {{"--port", "COM5", "--port", "COM6"}, "downloader: --port is given twice"},
        {{"box", "other"}, "downloader: one folder only, not 'box' and 'other'"},
        {{"nowhere"}, "downloader: no such folder: 'nowhere'"},
        {{""}, "downloader: no such folder: ''"},
        {{"--version=2"}, "downloader: --version takes no value"},
        {{"--json"}, "downloader: --json needs a file name, or - for standard output"},
        {{"--json", "out.json"}, "downloader: --json is for a headless run: give --headless too"},
        {{"--headless", "--events"}, "downloader: --events needs a file name, or - for standard output"},
        {{"--events", "-"}, "downloader: --events is for a headless run: give --headless too"},
        {{"--headless", "--json", "-", "--events", "-"},
         "downloader: --json and --events cannot both go to standard output"},
        {{"--rack"}, "downloader: --rack needs a file of box positions"},
        {{"--loop"}, "downloader: --loop is for a rack: give --rack FILE too"},
        {{"--rack", "rack.txt", "--port", "COM5"},
         "downloader: --rack takes its folders and ports from its file, not --port"},
        {{"--rack", "rack.txt", "--headless"},
         "downloader: --rack takes its folders and ports from its file, not --headless"},
        {{"--rack", "rack.txt", "box"}, "downloader: --rack takes its folders and ports from its file, not a folder"},
        {{"--on-address-mismatch", "continue"},
         "downloader: --on-address-mismatch is for a headless run: give --headless too"},
        {{"--headless", "--wait-for-box"}, "downloader: --wait-for-box needs a number of seconds"},
        {{"--headless", "--wait-for-box", "soon"}, "downloader: --wait-for-box takes a number of seconds, not 'soon'"},
        {{"--headless", "--wait-for-box", "-1"}, "downloader: --wait-for-box takes a number of seconds, not '-1'"},
        {{"--headless", "--wait-for-box", "1e3"}, "downloader: --wait-for-box takes a number of seconds, not '1e3'"},
        {{"--headless", "--wait-for-box", "inf"}, "downloader: --wait-for-box takes a number of seconds, not 'inf'"},
        {{"--headless", "--on-address-mismatch", "yes"},
         "downloader: --on-address-mismatch takes stop or continue, not 'yes'"},
        {{"--bogus", "--help"}, "downloader: unknown option '--bogus'"},
    };
    for (const auto& c : cases) {
        const auto line = parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<Exit>(line)) << ::testing::PrintToString(c.arguments);
        const Exit& exit = std::get<Exit>(line);
        EXPECT_EQ(exit.status, 2) << c.line;
        EXPECT_TRUE(exit.toStandardError) << c.line;
        // The whole text is the error line, a newline, and then the usage for the same terms.
        EXPECT_EQ(exit.text, std::string(c.line) + "\n" + shell::usageText(kTerms));
    }
}

TEST(CommandLine, HelpAndVersionEndAtOnceOnStandardOutput) {
    // All three spellings ask for help.
    for (const char* asked : {"--help", "-h", "/?"}) {
        // Help comes after a valid --port and before an unknown option. It still wins, so
        // arguments after it are never checked.
        const auto line = parse({"--port", "COM5", asked, "--bogus"});
        ASSERT_TRUE(std::holds_alternative<Exit>(line)) << asked;
        const Exit& help = std::get<Exit>(line);
        // Help ends with status 0 and goes to standard output, because toStandardError is false.
        EXPECT_EQ(help, (Exit{0, shell::helpText(kTerms), false})) << asked;
    }
    const std::string help = shell::helpText(kTerms);
    EXPECT_TRUE(help.starts_with("downloader 3.3\n"));
    EXPECT_NE(help.find(shell::usageText(kTerms)), std::string::npos);
    // Each option, the example port and the default port naming must appear somewhere in the help.
    for (const char* option : {"--port PORT", "--list-ports", "--headless", "--json FILE|-", "--events FILE|-", "--rack FILE", "--loop",
                               "--wait-for-box SECONDS",
                               "--on-address-mismatch stop|continue", "--help", "--version", "e.g. /dev/ttyUSB0",
                               "DOWNLOADER_COM1 names, else /dev/ttyS0", "the mode word"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The exit statuses of a headless run, each on its line.
    for (const char* status : {"  0  the box was upgraded\n", "  1  refused", "  2  usage",
                               "  3  failed after image blocks were sent", "  4  the port", "  5  stopped",
                               "  6  no box within --wait-for-box\n", "  7  the box already has this software or newer",
                               "  8  the box stopped answering before any image block was sent",
                               "  9  the upgrade ended as its log says, but the --json object"})
        EXPECT_NE(help.find(status), std::string::npos) << status;
    // The legacy terms change the help: other operator files, other wording and a Windows-style
    // example port.
    const std::string legacyHelp = shell::helpText(kLegacyTerms);
    EXPECT_NE(legacyHelp.find("install.inc and rom.bin"), std::string::npos);
    EXPECT_NE(legacyHelp.find("the supervisor word (if any)"), std::string::npos);
    EXPECT_NE(legacyHelp.find("e.g. COM5;"), std::string::npos);
    // Every line fits a console of 80 columns.
    for (const std::string& text : {help, legacyHelp}) {
        // end - start is the line's length without its newline, and it must be at most 80.
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }

    // --version prints the program name and version from the terms on one line, with status 0.
    EXPECT_EQ(std::get<Exit>(parse({"--version"})), (Exit{0, "downloader 3.3\n", false}));
    EXPECT_EQ(std::get<Exit>(parse({"--version"}, kLegacyTerms)), (Exit{0, "downloader-legacy 1.10\n", false}));
}

// The start in a real folder: the working folder changed, or not at all.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = std::filesystem::current_path();
        // The scratch folder's name includes the random seed and the test's name, so tests and
        // runs do not share a folder.
        scratch_ = std::filesystem::temp_directory_path() /
                   ("command_line_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(scratch_);
    }
    void TearDown() override {
        // The working folder is restored before the scratch folder is removed. Later tests start
        // where this one began, and the folder being deleted is not the current one.
        std::filesystem::current_path(before_);
        std::filesystem::remove_all(scratch_);
    }

    std::variant<Options, int> start(const std::vector<std::string>& arguments,
                                     std::vector<std::string> ports = {}) {
        // The host names COM5 and COM1 as ports. Its lister returns the given list, and every Exit
        // that the start says is kept in said_ in order.
        const shell::StartHost host{"COM5", "COM1", [ports] { return ports; },
                                    [this](const Exit& exit) { said_.push_back(exit); }};
        return shell::startFromCommandLine(arguments, "downloader", "3.3", shell::Generation::Current, host);
    }

    static std::string utf8(const std::filesystem::path& path) {
        // Copies the path's UTF-8 bytes into a std::string, so non-ASCII folder names can be
        // passed as arguments.
        const std::u8string text = path.u8string();
        return {reinterpret_cast<const char*>(text.data()), text.size()};
    }

    std::filesystem::path before_, scratch_;
    std::vector<Exit> said_;
};

TEST_F(ProgramStart, AFolderGivenBecomesTheWorkingFolderEvenOutsideAscii) {
    // A non-ASCII name with an inc/app1.inc inside, so the Current generation finds operator files
    // once the start has entered the folder.
    const std::filesystem::path folder = scratch_ / std::filesystem::path(u8"Boîtes 한국");
    std::filesystem::create_directories(folder / "inc");
    std::ofstream(folder / "inc" / "app1.inc") << "001B2C\n";

    const auto started = start({"--port", "COM7", utf8(folder)});
    ASSERT_TRUE(std::holds_alternative<Options>(started));
    EXPECT_EQ(std::get<Options>(started).port, "COM7");
    EXPECT_TRUE(said_.empty());
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder));
    // hasOperatorFiles looks in the working folder, so true here shows the folder was entered.
    // This folder holds nothing the Legacy generation counts.
    EXPECT_TRUE(shell::hasOperatorFiles(shell::Generation::Current));
    EXPECT_FALSE(shell::hasOperatorFiles(shell::Generation::Legacy));
}

TEST_F(ProgramStart, WithoutAFolderTheWorkingFolderStays) {
    ASSERT_TRUE(std::holds_alternative<Options>(start({})));
    EXPECT_EQ(std::filesystem::current_path(), before_);
}

TEST_F(ProgramStart, WhatEndsAtOnceIsSaidOnceAndNothingMoves) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> ports;
        Exit said;
    };
    // An absolute path under scratch_ that was never created.
    const std::string missing = utf8(scratch_ / "missing");
    const Case cases[] = {
        {{"--list-ports"}, {"COM3  Communications Port", "COM5  USB Serial Port"},
         {0, "COM3  Communications Port\nCOM5  USB Serial Port\n", false}},
        {{"--list-ports"}, {}, {0, "No serial port found.\n", false}},
        {{"--version"}, {}, {0, "downloader 3.3\n", false}},
        {{missing}, {}, shell::usageError({"downloader", "3.3", shell::Generation::Current, "COM5", "COM1"},
                                          "no such folder: '" + missing + "'")},
    };
    // Every case ends the start: it returns the exit status, says exactly one Exit and leaves the
    // working folder alone.
    for (const auto& c : cases) {
        // said_ belongs to the fixture, so it is emptied before each case.
        said_.clear();
        const auto started = start(c.arguments, c.ports);
        ASSERT_TRUE(std::holds_alternative<int>(started)) << c.said.text;
        EXPECT_EQ(std::get<int>(started), c.said.status);
        EXPECT_EQ(said_, std::vector<Exit>{c.said});
        EXPECT_EQ(std::filesystem::current_path(), before_);
    }
}

// A headless run starts in its folder as the window does; its JSON file stays named from where the
// program was started, and "-" stays standard output.
TEST_F(ProgramStart, AHeadlessRunEntersItsFolderAndKeepsItsJsonFileWhereItWasNamed) {
    // The JSON and events names are relative, and the start then enters scratch_. They must still
    // point to where the program was started.
    const auto started = start({"--headless", "--json", "attempts.json", "--events", "run.events", utf8(scratch_)});
    ASSERT_TRUE(std::holds_alternative<Options>(started));
    const Options& options = std::get<Options>(started);
    EXPECT_TRUE(options.headless);
    // scratch_ is compared in canonical form, since the working folder may be reported with links
    // resolved.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(scratch_));
    EXPECT_EQ(options.json, utf8(before_ / "attempts.json"));
    EXPECT_EQ(options.events, utf8(before_ / "run.events"));
    EXPECT_TRUE(said_.empty());

    // Going back first makes the second start begin from before_ as well. There, "-" must stay
    // standard output and not become a path.
    std::filesystem::current_path(before_);
    const auto toOutput = start({"--headless", "--json", "-", utf8(scratch_)});
    ASSERT_TRUE(std::holds_alternative<Options>(toOutput));
    EXPECT_EQ(std::get<Options>(toOutput).json, "-");
}

TEST_F(ProgramStart, OperatorFilesOfEachGeneration) {
    // hasOperatorFiles reads the working folder, and the new scratch folder has no files yet.
    std::filesystem::current_path(scratch_);
    EXPECT_FALSE(shell::hasOperatorFiles(shell::Generation::Current));
    EXPECT_FALSE(shell::hasOperatorFiles(shell::Generation::Legacy));
    std::filesystem::create_directories("inc");
    std::ofstream("inc/readme.txt") << "not an include file\n";
    // A text file in inc is not an operator file.
    EXPECT_FALSE(shell::hasOperatorFiles(shell::Generation::Current));
    std::ofstream("inc/BL.Inc") << "001B2C\n";
    std::ofstream("install.inc") << "0x00,0x1B,0x2C\n";
    // After an inc/BL.Inc and an install.inc are written, both generations find their files.
    EXPECT_TRUE(shell::hasOperatorFiles(shell::Generation::Current));
    EXPECT_TRUE(shell::hasOperatorFiles(shell::Generation::Legacy));
}

// The README's table of exit statuses is the one --help shows: row by row, number and words.
TEST(CommandLine, TheReadmesExitStatusesAreTheTable) {
    // STB_README is the README's path, given to the test at build time.
    std::ifstream readme(STB_README);
    ASSERT_TRUE(readme) << STB_README;
    std::vector<std::string> rows;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        // The table begins at its header row. The separator row is skipped, and the first line
        // after it that is not a row ends the table.
        if (line == "| status | meaning |") inTable = true;
        else if (inTable && line.starts_with("| ") && line != "|---|---|") rows.push_back(line);
        else if (inTable && line != "|---|---|") break;
    }
    std::vector<std::string> table;
    // Builds each row of kTable in the README's row format, so the two tables must agree in
    // status, words and order.
    for (const shell::exit_status::Row& row : shell::exit_status::kTable)
        table.push_back("| " + std::to_string(row.status) + " | " + std::string(row.meaning) + " |");
    EXPECT_EQ(rows, table);
}

}  // namespace
