#include "store/chunk_identity.h"

#include "store/sha256.h"

namespace quivex::store {

std::uint64_t chunkIdentity(std::string_view chunk) { return identityOf(sectionDigest(chunk)); }

std::uint64_t identityOf(const archive::SectionDigest& digest) {
    std::uint64_t identity = 0;
    for (int i = 7; i >= 0; --i) identity = (identity << 8) | digest[static_cast<std::size_t>(i)];
    return identity;
}

archive::SectionDigest sectionDigest(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    Sha256Digest digest{};
    // A failed digest is all zeros: it matches no published one.
    if (!hash.finish(digest)) digest.fill(0);
    return digest;
}

}  // namespace quivex::store
