// SHA-256 of a file's bytes, for the record of which image went to which box. The hashing is the
// system's own (OpenSSL's libcrypto on Linux, CNG's BCrypt on Windows): both use the processor's
// SHA instructions where it has them, at a fraction of a hand-written loop's cost per byte sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace shell {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void add(std::span<const std::uint8_t> bytes);
    // The digest of everything added, or nothing when the system could not compute it (then no
    // digest is recorded rather than a wrong one); the object is spent afterwards.
    std::optional<std::array<std::uint8_t, 32>> finish();

private:
    struct State;  // the platform's hashing context
    std::unique_ptr<State> state_;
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
