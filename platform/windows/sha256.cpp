// SHA-256 on Windows: CNG's BCrypt hash, which picks the processor's SHA instructions.
#include "record/sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

namespace shell {

namespace {

// The SHA-256 provider, opened once for the program's life; nothing when it cannot be.
BCRYPT_ALG_HANDLE provider() {
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        return BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
    }();
    return handle;
}

}  // namespace

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;

    State() {
        const BCRYPT_ALG_HANDLE algorithm = provider();
        failed = algorithm == nullptr || BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0;
    }
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::add(std::span<const std::uint8_t> bytes) {
    if (!state_ || state_->failed) return;
    // BCryptHashData takes at most 4 GiB less one byte at a time.
    while (!bytes.empty()) {
        const ULONG n = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 0x7fffffff));
        if (BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), n, 0) < 0) {
            state_->failed = true;
            return;
        }
        bytes = bytes.subspan(n);
    }
}

std::optional<std::array<std::uint8_t, 32>> Sha256::finish() {
    if (!state_ || state_->failed) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    const bool done = BCryptFinishHash(state_->hash, out.data(), static_cast<ULONG>(out.size()), 0) >= 0;
    state_.reset();
    if (!done) return std::nullopt;
    return out;
}

}  // namespace shell
