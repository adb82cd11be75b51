// What downloader-report asks of the platform: where the program itself is (the chart library is
// installed beside it), and the default browser. Implemented once per platform
// (platform/linux/report_host.cpp, platform/windows/report_host.cpp; library stb_report_host).
#pragma once

#include <filesystem>
#include <string>

namespace report {

// The folder the running program's file is in.
std::filesystem::path programFolder();

// Opens the page in the user's default browser; false, with why, when it cannot.
bool openInBrowser(const std::filesystem::path& page, std::string& why);

}  // namespace report
