// SHA-256 on Linux: OpenSSL's libcrypto (EVP), which picks the processor's SHA instructions.
#include "record/sha256.h"

#include <openssl/evp.h>

namespace shell {

// Owns the EVP context; `failed` is set when the context cannot be made or initialised, and later
// by any failed update. Copying is deleted because two copies would free one context twice.
struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;

    State() : context(EVP_MD_CTX_new()) {
        failed = context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1;
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
// A move takes the state away; the moved-from object has a null state_, which add ignores and
// finish answers with nothing.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

// Errors are not reported here: after a failure each add is ignored, and the failure shows only as
// an empty result from finish.
void Sha256::add(std::span<const std::uint8_t> bytes) {
    if (!state_ || state_->failed || bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) state_->failed = true;
}

// One use only: the state is dropped afterwards, so a second finish returns nothing. The digest
// counts only if OpenSSL wrote exactly 32 bytes.
std::optional<std::array<std::uint8_t, 32>> Sha256::finish() {
    if (!state_ || state_->failed) return std::nullopt;
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    const bool done = EVP_DigestFinal_ex(state_->context, out.data(), &size) == 1 && size == out.size();
    state_.reset();
    if (!done) return std::nullopt;
    return out;
}

}  // namespace shell
