// The install.inc reader on any text. It either fills InstallInfo or throws the run time's
// conversion error; the vendor bytes always stay within a byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "legacy/install_info.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    shell::TextFile file = shell::TextFile::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    legacy::InstallInfo info;
    try {
        legacy::readInstallInfo(file, info);
    } catch (const shell::RunError&) {
        return 0;
    }
    for (std::int32_t b : info.Oui)
        if (b < 0 || b > 255) std::abort();
    return 0;
}
