// The platform-neutral part of the image's digest: its text and a file's digest. The hashing itself
// is the platform's (platform/*/sha256.cpp).
#include "record/sha256.h"

#include <fstream>
#include <vector>

namespace shell {

// Each byte gives two digits, high four bits first: 0xA7 gives "a7", so the text is twice the byte
// count.
std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::optional<FileDigest> digestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Sha256 sha;
    FileDigest digest;
    std::vector<char> chunk(64 * 1024);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A last short read sets the end and fail flags, but gcount still holds what it got, so
        // that tail is hashed and counted before the loop stops; only bad(), a read error, then
        // drops the digest.
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        sha.add({reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(n)});
        digest.size += static_cast<std::uint64_t>(n);
    }
    if (in.bad()) return std::nullopt;
    const auto sum = sha.finish();
    if (!sum) return std::nullopt;
    digest.sha256 = toHex(*sum);
    return digest;
}

}  // namespace shell
