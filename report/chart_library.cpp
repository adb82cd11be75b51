/*
 * Looks for the chart script beside the program folder, then in share/stb-downloader under that
 * folder's parent, and returns the first file that reads non-empty, else why naming both places.
 */
#include "report/chart_library.h"

#include <fstream>
#include <iterator>

#include "record/record_files.h"

namespace report {

std::optional<std::string> readChartLibrary(const std::filesystem::path& programFolder, std::string& why) {
    const std::filesystem::path places[] = {
        programFolder / kChartLibraryFile,
        programFolder.parent_path() / "share" / "stb-downloader" / kChartLibraryFile,
    };
    for (const std::filesystem::path& place : places) {
        std::ifstream in(place, std::ios::binary);
        if (!in) continue;
        std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file counts as absent, so the second place is still tried.
        if (!script.empty()) return script;
    }
    why = "not in " + shell::pathText(places[0]) + " nor in " + shell::pathText(places[1]);
    return std::nullopt;
}

}  // namespace report
