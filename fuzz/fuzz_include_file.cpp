// The include-file reader on any file: NUL bytes, endless lines, no line ends, line feeds alone,
// binary garbage. It either fills the description or throws the run time's error; nothing else.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "current/include_file.h"
#include "runtime/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("stb-fuzz-" + std::to_string(::getpid()) + ".inc")).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    current::ImageDescription description;
    try {
        const std::string addressText = current::readIncludeFile(path, description);
        if (addressText.size() > 10 || description.StartDate.size() > 5) std::abort();
    } catch (const shell::RunError&) {
        // the run time's error box: fine
    }
    return 0;
}
