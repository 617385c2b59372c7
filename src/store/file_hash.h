#pragma once
// The digest text of a file: its SHA-256 as 64 lower-case hexadecimal digits.

#include <memory>
#include <string>
#include <string_view>

#include "store/sha256.h"
#include "util/result.h"

namespace quivex::store {

// 64 lower-case hexadecimal digits.
std::string digestText(const Sha256Digest& digest);

// The digest text of bytes held in memory; empty when the library failed.
std::string sha256Text(std::string_view bytes);
// Fails (empty text) when the file cannot be opened or a read fails part-way.
Result<std::string> hashFileSHA256(const std::string& path);

// Hashes many files through one read buffer, allocated once.
class FileHasher {
public:
    FileHasher();
    Result<std::string> hash(const std::string& path);

private:
    std::unique_ptr<char[]> buffer_;
};

}  // namespace quivex::store
