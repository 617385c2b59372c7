/*
 * Computes SHA-256 digests of memory or files and writes them as text; a file goes through one
 * fixed buffer block by block, so memory use does not grow with its size.
 */
#include "store/file_hash.h"

#include "platform/files.h"
#include "store/sha256.h"

namespace quivex::store {
namespace {

// Large reads keep the per-call overhead small next to the digest itself.
constexpr std::size_t kReadBlockSize = 1 << 20;

}  // namespace

std::string digestText(const Sha256Digest& digest) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        // High half first: the byte 0xa7 becomes "a7", and 0x05 keeps its leading zero as "05".
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0f];
    }
    return text;
}

std::string sha256Text(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    Sha256Digest digest;
    return sha.finish(digest) ? digestText(digest) : std::string();
}

FileHasher::FileHasher() : buffer_(std::make_unique_for_overwrite<char[]>(kReadBlockSize)) {}

// The digest state is new for each call but the buffer is shared, so one object hashes files one
// after another, not from two threads at once.
Result<std::string> FileHasher::hash(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return file.error();
    Sha256 sha;
    for (;;) {
        auto n = file.value().read(buffer_.get(), kReadBlockSize);
        if (!n) return n.error();
        if (*n == 0) break;
        sha.update(buffer_.get(), *n);
    }
    Sha256Digest digest;
    if (!sha.finish(digest)) return Error{"falha ao calcular o SHA-256"};
    return digestText(digest);
}

Result<std::string> hashFileSHA256(const std::string& path) { return FileHasher().hash(path); }

}  // namespace quivex::store
