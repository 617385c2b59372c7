#pragma once
// A streaming SHA-256 digest over the platform's crypto library (hardware
// SHA instructions where the CPU has them).

#include <array>
#include <cstddef>
#include <memory>

namespace quivex::store {

using Sha256Digest = std::array<unsigned char, 32>;

class Sha256 {
public:
    Sha256();  // ready for the first update
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Call once. False when the library failed at any step; the digest is then meaningless.
    bool finish(Sha256Digest& digest);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quivex::store
