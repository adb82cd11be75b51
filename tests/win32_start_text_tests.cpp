// What the Windows programs say outside their window: the text as a box shows it, and the ports'
// names as the device list gives them.
#include <gtest/gtest.h>

#include "platform/windows/serial/port_list.h"
#include "platform/windows/window/start_text.h"
#include "app/command_line.h"

namespace {

// boxText drops leading blanks and joins an indented continuation line to the line before it with
// one space. A label set off from its text by a run of blanks becomes "label: text", so "  0
// success" reads "0: success". A blank line stays as it is.
TEST(BoxText, ColumnsBecomeLinesABoxCanWrap) {
    EXPECT_EQ(shell::win32::boxText("downloader: unknown option '--bogus'\n"
                                    "Usage: downloader [--port PORT] [FOLDER]\n"
                                    "       downloader --headless [--port PORT] [--json FILE|-]\n"
                                    "                             [--wait-for-box SECONDS]\n"
                                    "  --port PORT       the serial port, e.g. COM5;\n"
                                    "                    default: COM1\n"
                                    "\n"
                                    "  0  success\n"
                                    "COM5  USB Serial Port\n"),
              "downloader: unknown option '--bogus'\n"
              "Usage: downloader [--port PORT] [FOLDER]\n"
              "downloader --headless [--port PORT] [--json FILE|-] [--wait-for-box SECONDS]\n"
              "--port PORT: the serial port, e.g. COM5; default: COM1\n"
              "\n"
              "0: success\n"
              "COM5: USB Serial Port\n");
    // The whole help: every word kept, no column of blanks left.
    const shell::CommandLineTerms terms{"downloader", "3.3", shell::Generation::Current, "COM5", "COM1"};
    // The real help, built from a name, a version, a generation and two port names, goes through
    // the same conversion, so the checks below cover the text the program shows.
    const std::string box = shell::win32::boxText(shell::helpText(terms));
    EXPECT_EQ(box.find("  "), std::string::npos);
    // Each phrase must survive whole; when one is missing, the failure message names it.
    for (const char* word : {"--wait-for-box SECONDS", "--on-address-mismatch stop|continue", "6: no box within"})
        EXPECT_NE(box.find(word), std::string::npos) << word;
}

TEST(PortNames, TheDeviceNameWithoutItsPort) {
    struct Case {
        const char* friendly;
        const char* port;
        const char* shown;
    };
    // Only a trailing "(PORT)" that names this exact port is removed: "(COM5)" stays for COM15. A
    // name without that suffix, or an empty one, comes back unchanged.
    const Case cases[] = {
        {"USB Serial Port (COM5)", "COM5", "USB Serial Port"},
        {"Communications Port (COM1)", "COM1", "Communications Port"},
        {"Prolific USB-to-Serial Comm Port (COM12)", "COM12", "Prolific USB-to-Serial Comm Port"},
        {"USB Serial Port (COM5)", "COM15", "USB Serial Port (COM5)"},
        {"Bluetooth link", "COM7", "Bluetooth link"},
        {"", "COM3", ""},
    };
    // A port with an empty device name gets a line with the port alone and no trailing blanks;
    // otherwise two blanks separate the port from the name.
    for (const auto& c : cases) EXPECT_EQ(shell::win32::withoutPortName(c.friendly, c.port), c.shown) << c.friendly;
    EXPECT_EQ(shell::win32::serialPortLines({{"COM3", ""}, {"COM5", "USB Serial Port"}}),
              (std::vector<std::string>{"COM3", "COM5  USB Serial Port"}));
}

}  // namespace
