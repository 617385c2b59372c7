/*
 * Runs the shared reader with a one-field table; a missing or null key leaves the text empty,
 * another type fails.
 */
#include "documents/release_chunks.h"

#include "documents/json_reader.h"

namespace quivex::documents {
namespace {

constexpr json::Field<ReleaseChunks> kReleaseChunksFields[] = {
    {"chunks_sha256", &ReleaseChunks::ChunksSha256},
};

}  // namespace

Result<ReleaseChunks> parseReleaseChunks(std::string_view bytes) {
    return json::readObject(bytes, json::Extent::firstValue, kReleaseChunksFields);
}

}  // namespace quivex::documents
