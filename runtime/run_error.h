// Errors of the run-time services (files, number conversion). They are not handled by the
// handlers: they end the handler and the application shows them in an error box.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace shell {

class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error box adds a full stop when the text's last character sorts after '.'.
std::string errorBoxText(std::string_view text);

}  // namespace shell
