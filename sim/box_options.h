// Settings of a simulated box given on stb-sim's command line as key=value pairs
// (--set key=value). Each box model reads the keys it knows; a key that no one read is an error,
// so a misspelt setting does not go unnoticed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class BoxOptions {
public:
    // Takes "key=value"; throws std::invalid_argument when there is no '=' or no key.
    void add(std::string_view keyEqualsValue);
    void set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }

    bool has(std::string_view key) const { return values_.find(std::string(key)) != values_.end(); }
    // The value of key, or fallback when it was not given. Each of these marks the key as used.
    std::string text(std::string_view key, std::string_view fallback = {}) const;
    // Decimal, or hexadecimal with 0x; throws std::invalid_argument naming the key otherwise.
    long long integer(std::string_view key, long long fallback) const;
    // 1/0, true/false, yes/no, on/off.
    bool flag(std::string_view key, bool fallback) const;

    // Keys given and never read, in order.
    std::vector<std::string> unused() const;

private:
    const std::string* find(std::string_view key) const;

    std::map<std::string, std::string, std::less<>> values_;
    mutable std::map<std::string, bool, std::less<>> used_;
};

}  // namespace sim
