// The chart library the report's page embeds (Chart.js, as Debian's libjs-chart.js ships it),
// installed with the program: beside it (a Windows installation, the build folder), or in
// share/stb-downloader/ beside its bin/ (a Linux installation).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace report {

constexpr const char* kChartLibraryFile = "chart.min.js";

// The library's script; nothing when it is in none of its places (why names them).
std::optional<std::string> readChartLibrary(const std::filesystem::path& programFolder, std::string& why);

}  // namespace report
