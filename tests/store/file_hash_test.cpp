/*
 * Checks file hashing by writing contents to a temporary folder, hashing them by path and
 * comparing the hex text. Published digests cover the short inputs and the million bytes, while
 * the largest input is checked against the incremental hasher fed from memory. Failures must come
 * back as errors that tell an absent file from a path that cannot be read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/sha256.h"
#include "support/temp_dir.h"

using namespace quivex;

TEST(HashFileSHA256, KnownDigestsAcrossReadBlocks) {
    struct Case {
        const char* label;
        std::string content;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Three read blocks and a bit: digest of the same bytes fed in odd pieces.
        {"three blocks", std::string(3 * (1 << 20) + 7, 'q'), nullptr},
    };
    quivex::testing::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = platform::joinPath(dir.path(), c.label);
        ASSERT_FALSE(platform::writeWholeFile(path, c.content, 0644));
        std::string expected = c.digest ? c.digest : "";
        if (!c.digest) {
            store::Sha256 sha;
            // Steps of 4093 bytes do not line up with the 1 MiB blocks: 3,145,735 bytes make 768
            // full pieces and a last one of 2,311, which the min keeps inside the string.
            for (std::size_t pos = 0; pos < c.content.size(); pos += 4093) {
                sha.update(c.content.data() + pos, std::min<std::size_t>(4093, c.content.size() - pos));
            }
            store::Sha256Digest digest;
            ASSERT_TRUE(sha.finish(digest));
            static constexpr char kHex[] = "0123456789abcdef";
            // High half first, so byte 0xba becomes "ba".
            for (unsigned char byte : digest) expected += {kHex[byte >> 4], kHex[byte & 15]};
        }
        auto digest = store::hashFileSHA256(path);
        ASSERT_TRUE(digest.ok()) << c.label;
        EXPECT_EQ(*digest, expected) << c.label;
    }
}

TEST(HashFileSHA256, FailsWithoutADigestWhenTheFileCannotBeRead) {
    quivex::testing::TempDir dir;
    auto missing = store::hashFileSHA256(platform::joinPath(dir.path(), "absent.bin"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().isNotFound());
    // A folder opens but cannot be read.
    auto folder = store::hashFileSHA256(dir.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_FALSE(folder.error().isNotFound());
}
