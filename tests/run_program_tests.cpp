// The one start of both programs (runProgram) on a platform of the test's own: which way a command
// line goes (at once, a rack, a run without a window, the window), the port the link is made on
// (as the operator gave it, else DOWNLOADER_COM1, else the platform's COM1), and the folder asked
// for when the program starts where the operator's files are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/run_program.h"
#include "scoped_environment.h"

namespace {

namespace fs = std::filesystem;

// Where the start went: the session begins by making the window's link (thrown from there, so
// that no window is needed), a headless run by asking for the platform's part.
struct SessionReached {};
struct HeadlessReached {};

// Its makeLink first calls the link maker that runProgram handed to the desktop factory, so the
// platform's link factory records the port, and then throws SessionReached; no window or event
// loop is ever built.
class TestDesktop : public shell::Desktop {
public:
    explicit TestDesktop(std::function<std::unique_ptr<shell::SerialLink>()> makeLink) : makeLink_(std::move(makeLink)) {}
    std::unique_ptr<shell::SerialLink> makeLink() override {
        // The returned link is dropped: only the side effect matters, which is the port pushed
        // onto Platform::linkPorts.
        makeLink_();
        throw SessionReached{};
    }
    // This also throws, so a run counts as a session whichever of makeLink or makeWindow it calls
    // first.
    shell::Form& makeWindow(const shell::Program&, std::unique_ptr<shell::SerialLink>) override { throw SessionReached{}; }
    void run() override {}

private:
    std::function<std::unique_ptr<shell::SerialLink>()> makeLink_;
};

// Every run in this file uses this program, and its name "downloader" is the prefix the tests
// expect on the picker title and on the error text.
const shell::Program kProgram{"downloader", shell::Generation::Current, "caption", "3.3", nullptr};

// Builds the services for one run and records what the run asked of them, so each case makes a
// fresh Platform and starts with empty records.
struct Platform {
    // When false, the desktop factory returns no desktop, and the "no display" case then expects
    // status 2 with no picker asked.
    bool display = true;
    std::optional<std::string> picked;  // the folder the picker gives; none: cancelled

    std::vector<std::string> linkPorts;  // the port of each link made
    std::vector<std::string> pickerTitles;
    std::vector<shell::Exit> said;
    bool desktopOpened = false;
    bool rackRun = false;

    // The lambdas capture this, so the Platform must outlive the run; run() keeps both on its
    // caller's stack for the whole call.
    shell::PlatformServices services() {
        return {{"COM5 or \\\\.\\COM12", "COM1", [] { return std::vector<std::string>{"COM3"}; },
                 [this](const shell::Exit& exit) { said.push_back(exit); }},
                [this](const shell::LineSettings& line) -> std::unique_ptr<shell::SerialLink> {
                    // Each link request records the port it was made on and returns no link; the
                    // port test compares this list with the expected port.
                    linkPorts.push_back(line.portName);
                    return nullptr;
                },
                [this](const shell::Options&) {
                    rackRun = true;
                    // The "a rack" case expects this 5 to come back as the program's status.
                    return 5;
                },
                []() -> std::unique_ptr<shell::HeadlessPlatform> { throw HeadlessReached{}; },
                [this](const shell::Program&, std::function<std::unique_ptr<shell::SerialLink>()> makeLink)
                    -> std::unique_ptr<shell::Desktop> {
                    // This is set before the display check, so a run that finds no display still
                    // counts as having opened the desktop.
                    desktopOpened = true;
                    if (!display) return nullptr;
                    return std::make_unique<TestDesktop>(std::move(makeLink));
                },
                [this](std::string_view title) {
                    // Each time the picker is asked, its title is logged; returning an empty
                    // picked means the operator cancelled.
                    pickerTitles.emplace_back(title);
                    return picked;
                }};
    }
};

// Status means runProgram returned on its own; Session and Headless mean the matching exception
// escaped.
enum class Way { Status, Session, Headless };

class RunProgram : public ::testing::Test {
protected:
    // The scratch name carries the random seed and the test name, so different tests never share a
    // folder. "bench" holds an include file under inc, while "empty" holds nothing.
    void SetUp() override {
        // run() changes the working folder, so the original one is kept here to put back in
        // TearDown.
        before_ = fs::current_path();
        scratch_ = fs::temp_directory_path() /
                   ("run_program_tests_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(scratch_ / "empty");
        fs::create_directories(scratch_ / "bench" / "inc");
        std::ofstream(scratch_ / "bench" / "inc" / "app1.inc") << "001B2C\r\n";
    }
    void TearDown() override {
        // Put the folder back first: the scratch folder may be the working folder, and removing it
        // under the process would leave later tests in a folder that is gone.
        fs::current_path(before_);
        fs::remove_all(scratch_);
    }

    // The run from the folder `in`; the way it went, and its status where it ended by one.
    std::pair<Way, int> run(Platform& platform, const std::vector<std::string>& arguments, const fs::path& in) {
        // The working folder decides whether the operator's files are found, and so whether the
        // picker is asked.
        fs::current_path(in);
        try {
            // The two thrown ways carry -1 because no status exists for them.
            return {Way::Status, shell::runProgram(arguments, kProgram, platform.services())};
        } catch (const SessionReached&) {
            return {Way::Session, -1};
        } catch (const HeadlessReached&) {
            return {Way::Headless, -1};
        }
    }

    fs::path before_, scratch_;
};

TEST_F(RunProgram, ThePortIsTheOneGivenElseTheEnvironmentsElseCom1) {
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::optional<std::string> environment;
        std::string port;
    } cases[] = {
        {"given", {"--port", "COM5"}, "COM9", "COM5"},
        {"given as a device path", {"--port", "\\\\.\\COM12"}, std::nullopt, "\\\\.\\COM12"},
        {"from the environment", {}, "/dev/ttyUSB7", "/dev/ttyUSB7"},
        {"the environment's empty", {}, std::string(), "COM1"},
        {"none named", {}, std::nullopt, "COM1"},
    };
    // Each case runs twice, once for the window and once headless. A case with no environment
    // unsets DOWNLOADER_COM1, and "the environment's empty" expects COM1, so an empty value counts
    // as unset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment environment("DOWNLOADER_COM1", c.environment);
        for (const bool headless : {false, true}) {
            Platform platform;
            std::vector<std::string> arguments = c.arguments;
            // "--headless" goes in front of any "--port" the case gives.
            if (headless) arguments.insert(arguments.begin(), "--headless");
            // The run starts in "bench", where the files are, so the picker is never asked here.
            const auto [way, status] = run(platform, arguments, scratch_ / "bench");
            EXPECT_EQ(way, headless ? Way::Headless : Way::Session);
            EXPECT_EQ(platform.desktopOpened, !headless);
            // The port is checked only for the window, because the headless run throws before any
            // link is made.
            if (!headless) {
                EXPECT_EQ(platform.linkPorts, std::vector<std::string>{c.port});
            }
            EXPECT_TRUE(platform.pickerTitles.empty());
        }
    }
}

TEST_F(RunProgram, EachWayTheStartGoes) {
    const std::string title = "downloader: choose the folder with the include files (inc) and images";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* startIn;
        bool display;
        std::optional<std::string> picked;  // relative to the scratch folder
        Way way;
        int status;
        bool desktopOpened;
        bool pickerAsked;
        const char* endsIn;  // the working folder afterwards
    } cases[] = {
        {"the operator's folder", {}, "bench", true, std::nullopt, Way::Session, -1, true, false, "bench"},
        {"a folder given", {(scratch_ / "bench").string()}, "empty", true, std::nullopt, Way::Session, -1, true,
         false, "bench"},
        {"no files: the folder picked", {}, "empty", true, "bench", Way::Session, -1, true, true, "bench"},
        {"no files: the picker cancelled", {}, "empty", true, std::nullopt, Way::Status, 0, true, true, "empty"},
        {"no files: a folder picked that is gone", {}, "empty", true, "gone", Way::Status, 2, true, true, "empty"},
        {"no display", {}, "empty", false, "bench", Way::Status, 2, true, false, "empty"},
        {"a rack", {"--rack", "rack.txt"}, "empty", true, std::nullopt, Way::Status, 5, false, false, "empty"},
        {"headless without the files", {"--headless"}, "empty", true, "bench", Way::Headless, -1, false, false,
         "empty"},
        {"the version", {"--version"}, "empty", true, std::nullopt, Way::Status, 0, false, false, "empty"},
        {"a wrong command line", {"--bogus"}, "bench", true, std::nullopt, Way::Status, 2, false, false, "bench"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform platform;
        platform.display = c.display;
        // A picked folder is made absolute under scratch; a case without one leaves picked empty,
        // which the picker reports as a cancel.
        if (c.picked) platform.picked = (scratch_ / *c.picked).string();
        const auto [way, status] = run(platform, c.arguments, scratch_ / c.startIn);
        EXPECT_EQ(way, c.way);
        // Only a run that returned has a status to compare.
        if (c.way == Way::Status) {
            EXPECT_EQ(status, c.status);
        }
        EXPECT_EQ(platform.desktopOpened, c.desktopOpened);
        EXPECT_EQ(platform.pickerTitles, c.pickerAsked ? std::vector<std::string>{title} : std::vector<std::string>{});
        // The rack flag is matched by the case's description, so that text must stay "a rack".
        EXPECT_EQ(platform.rackRun, std::string_view(c.what) == "a rack");
        // equivalent compares the folders themselves, not their spellings, which may differ, for
        // example through a linked temp folder.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), scratch_ / c.endsIn));
        // A link is made exactly when the run reaches the session.
        EXPECT_EQ(platform.linkPorts.empty(), c.way != Way::Session);
    }
}

// Picking a missing folder must produce one Exit with status 2 on standard error. Its text starts
// with the program name and the quoted path followed by ": "; the reason after that is not
// checked.
TEST_F(RunProgram, AFolderPickedThatCannotBeEnteredIsSaid) {
    Platform platform;
    platform.picked = (scratch_ / "gone").string();
    run(platform, {}, scratch_ / "empty");
    ASSERT_EQ(platform.said.size(), 1u);
    EXPECT_EQ(platform.said[0].status, 2);
    EXPECT_TRUE(platform.said[0].toStandardError);
    EXPECT_TRUE(platform.said[0].text.starts_with("downloader: cannot work in '" + *platform.picked + "': "));
}

// The title depends on the generation: Current asks for the inc files and images, while Legacy
// asks for install.inc and rom.bin.
TEST(FolderPickerTitle, NamesWhatTheFolderHolds) {
    EXPECT_EQ(shell::folderPickerTitle(kProgram),
              "downloader: choose the folder with the include files (inc) and images");
    const shell::Program legacy{"downloader-legacy", shell::Generation::Legacy, "caption", "1.10", nullptr};
    EXPECT_EQ(shell::folderPickerTitle(legacy), "downloader-legacy: choose the folder with install.inc and rom.bin");
}

}  // namespace
