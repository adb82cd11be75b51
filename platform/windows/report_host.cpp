// downloader-report on Windows: the program's folder from the module's name, the browser through
// the shell's "open" of the page.
#include "report/report_host.h"

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <string>

namespace report {

std::filesystem::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

bool openInBrowser(const std::filesystem::path& page, std::string& why) {
    const std::wstring file = std::filesystem::absolute(page).wstring();
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return true;
    why = result == SE_ERR_NOASSOC ? "no program opens .html pages"
                                   : "the shell cannot open it (" + std::to_string(result) + ")";
    return false;
}

}  // namespace report
