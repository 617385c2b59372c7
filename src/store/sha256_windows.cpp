/*
 * Computes SHA-256 through Windows' BCrypt; the first failure is kept in the state, so later
 * updates hash nothing and finish returns false.
 */
#include <windows.h>
#include <bcrypt.h>

#include "store/sha256.h"

namespace quivex::store {

// BCrypt's SHA-256 as available since Windows Vista; no hash-object buffer
// is passed, which Windows 7 supports and which lets BCrypt size it.
struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;

    ~State() {
        // The hash was created from the algorithm provider, so it is destroyed first; a handle
        // whose opening was not reached is still null.
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->failed =
        !succeeded(::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (!state_->failed && size > 0) {
        // BCrypt takes a 32-bit length, so large input goes in pieces of at most 0x40000000 bytes
        // (1 GiB): 2.5 GiB takes three calls, of 1, 1 and 0.5 GiB.
        const ULONG chunk = static_cast<ULONG>(size > 0x40000000 ? 0x40000000 : size);
        if (!succeeded(::BCryptHashData(state_->hash, bytes, chunk, 0))) state_->failed = true;
        bytes += chunk;
        size -= chunk;
    }
}

bool Sha256::finish(Sha256Digest& digest) {
    return !state_->failed &&
           succeeded(::BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
}

}  // namespace quivex::store
