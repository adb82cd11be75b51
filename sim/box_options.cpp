/*
 * Holds the key=value settings in a sorted map and records each key that a model asks for. Every
 * typed getter goes through find, so even a read that ends in the fallback marks the key; used_ is
 * mutable so the const getters can mark it. has() reads values_ directly and marks nothing.
 */
#include "sim/box_options.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace sim {

void BoxOptions::add(std::string_view keyEqualsValue) {
    // Splits at the first '=', so the value may hold more: "a=b=c" gives key "a" and value "b=c".
    // "k=" is kept with an empty value, and a key given twice keeps its last value.
    const auto eq = keyEqualsValue.find('=');
    if (eq == std::string_view::npos || eq == 0)
        throw std::invalid_argument("a setting must read key=value: '" + std::string(keyEqualsValue) + "'");
    set(std::string(keyEqualsValue.substr(0, eq)), std::string(keyEqualsValue.substr(eq + 1)));
}

const std::string* BoxOptions::find(std::string_view key) const {
    // Keys that were never given are marked too; that does no harm, because unused() only walks
    // the given keys.
    used_[std::string(key)] = true;
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
}

std::string BoxOptions::text(std::string_view key, std::string_view fallback) const {
    const std::string* value = find(key);
    return value != nullptr ? *value : std::string(fallback);
}

long long BoxOptions::integer(std::string_view key, long long fallback) const {
    const std::string* value = find(key);
    if (value == nullptr) return fallback;
    errno = 0;
    char* end = nullptr;
    // Base 0 also reads a leading 0 as octal ("010" gives 8) and skips leading white space.
    const long long n = std::strtoll(value->c_str(), &end, 0);
    // The empty check is needed because strtoll on "" returns 0 with end already at the
    // terminator; errno catches a number out of range for long long.
    if (value->empty() || *end != '\0' || errno != 0)
        throw std::invalid_argument("setting " + std::string(key) + " needs a number, not '" + *value + "'");
    return n;
}

bool BoxOptions::flag(std::string_view key, bool fallback) const {
    const std::string* value = find(key);
    if (value == nullptr) return fallback;
    // Matches are exact and case-sensitive, so "Yes" or "TRUE" throws.
    for (const char* yes : {"1", "true", "yes", "on"})
        if (*value == yes) return true;
    for (const char* no : {"0", "false", "no", "off"})
        if (*value == no) return false;
    throw std::invalid_argument("setting " + std::string(key) + " needs yes or no, not '" + *value + "'");
}

// In key order, because values_ is a std::map.
std::vector<std::string> BoxOptions::unused() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : values_)
        if (!used_.contains(key)) keys.push_back(key);
    return keys;
}

}  // namespace sim
