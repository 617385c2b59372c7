#pragma once
// A chunk's identity in the chunk index: the first 8 bytes of its SHA-256.
// It only says which bytes may be reused or where a fetched piece belongs;
// a rebuilt file is still proven by the manifest's SHA-256 of the whole.

#include <cstdint>
#include <string_view>

#include "archive/chunk_index.h"

namespace quivex::store {

std::uint64_t chunkIdentity(std::string_view chunk);
// The identity within a chunk's SHA-256.
std::uint64_t identityOf(const archive::SectionDigest& digest);
// The whole SHA-256, for an index section.
archive::SectionDigest sectionDigest(std::string_view bytes);

}  // namespace quivex::store
