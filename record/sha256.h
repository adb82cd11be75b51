// SHA-256 of a file's bytes, for the record of which image went to which box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace shell {

class Sha256 {
public:
    Sha256();
    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; the object is spent afterwards.
    std::array<std::uint8_t, 32> finish();

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> h_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

// Lower-case hexadecimal.
std::string toHex(std::span<const std::uint8_t> bytes);

// The SHA-256 of a file, in hexadecimal, and its length; nothing when it cannot be read.
struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256;
};
std::optional<FileDigest> digestFile(const std::string& path);

}  // namespace shell
