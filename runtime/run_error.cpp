/*
 * Compares the last byte as unsigned, so a byte above 127 also gets the box's full stop.
 */
#include "runtime/run_error.h"

namespace shell {

std::string errorBoxText(std::string_view text) {
    std::string shown(text);
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) > static_cast<unsigned char>('.'))
        shown += '.';
    return shown;
}

}  // namespace shell
