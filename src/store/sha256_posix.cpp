/*
 * Computes SHA-256 through OpenSSL's EVP interface; a failure at any step is kept in the state, so
 * later updates do nothing and finish returns false.
 */
#include <openssl/evp.h>

#include "store/sha256.h"

namespace quivex::store {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool failed = false;

    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // A null context counts as a failure, which keeps update and finish from using it.
    state_->failed =
        state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (!state_->failed && EVP_DigestUpdate(state_->context, data, size) != 1) state_->failed = true;
}

bool Sha256::finish(Sha256Digest& digest) {
    unsigned int length = 0;
    return !state_->failed && EVP_DigestFinal_ex(state_->context, digest.data(), &length) == 1 &&
           length == digest.size();
}

}  // namespace quivex::store
