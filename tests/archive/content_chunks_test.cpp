// The cutting rule: boundaries follow the content, so an edit moves only the
// chunks around it, and the pieces a stream arrives in change nothing.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/chunk_samples.h"
#include "archive/content_chunks.h"

namespace quivex::testing {
namespace {

using archive::ChunkCutter;

// Feeds one cutter the bytes in pieces and returns its chunks in order as owned copies.
// pieceLength must be above 0, or the loop never advances.
std::vector<std::string> cutInPieces(const std::string& bytes, std::size_t pieceLength) {
    std::vector<std::string> chunks;
    ChunkCutter cutter;
    const auto keep = [&](std::string_view chunk) {
        chunks.emplace_back(chunk);
        return true;
    };
    // substr shortens the last piece to what is left. Empty input skips the loop, so only finish
    // runs.
    for (std::size_t at = 0; at < bytes.size(); at += pieceLength)
        cutter.add(std::string_view(bytes).substr(at, pieceLength), keep);
    // Without this the bytes after the last boundary would be missing from the result.
    cutter.finish(keep);
    return chunks;
}

TEST(ContentChunks, LengthsStayWithinLimitsWhateverTheContent) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"assets", assetBytes(3 << 20, 1)},
        {"noise", noiseBytes(2 << 20, 2)},
        {"zeros: no cut point, every chunk the longest", std::string(1 << 20, '\0')},
        {"shorter than the minimum", assetBytes(1000, 3)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = cutInPieces(c.bytes, 1 << 20);
        std::string joined;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            joined += chunks[i];
            EXPECT_LE(chunks[i].size(), archive::kMaxChunk);
            // The last chunk is exempt from the minimum, since it holds whatever the stream had
            // left.
            if (i + 1 < chunks.size()) {
                EXPECT_GT(chunks[i].size(), archive::kMinChunk);
            }
        }
        // Limits alone would pass if bytes were lost or reordered; joining the chunks must give
        // the input back.
        EXPECT_EQ(joined, c.bytes);
    }
    const auto assets = cutInPieces(cases[0].bytes, 1 << 20);
    // The mean includes the short last chunk, hence the loose bounds around the target.
    const double average = static_cast<double>(cases[0].bytes.size()) / static_cast<double>(assets.size());
    EXPECT_GT(average, archive::kAverageChunk * 0.6);
    EXPECT_LT(average, archive::kAverageChunk * 1.6);
}

// The rule is shared with every published index: a faster cutter must find
// the very same boundaries.
TEST(ContentChunks, BoundariesAreTheRuleAsPublished) {
    std::string lengths;
    for (const std::string& chunk : cutInPieces(assetBytes(1 << 20, 3), 1 << 20))
        lengths += std::to_string(chunk.size()) + " ";
    // The lengths add up to 1048576, the whole 1 MiB input; the closing 7728 is the remainder, not
    // a boundary found in the content.
    EXPECT_EQ(lengths, "81226 69564 72908 50931 71317 69737 79986 86790 96005 67134 85938 70492 68888 69932 7728 ");
}

TEST(ContentChunks, PiecesTheStreamArrivesInChangeNoBoundary) {
    const std::string bytes = assetBytes(2 << 20, 4);
    const auto whole = cutInPieces(bytes, bytes.size());
    // 1 KiB pieces spread a chunk over many calls, 4097 keeps piece ends off round offsets, and
    // 300000 can put several boundaries in one call.
    for (const std::size_t piece : {std::size_t{1} << 10, std::size_t{4097}, std::size_t{300000}})
        EXPECT_EQ(cutInPieces(bytes, piece), whole) << piece;
}

TEST(ContentChunks, EditsMoveOnlyTheChunksAroundThem) {
    const std::string before = assetBytes(4 << 20, 5);
    std::string after = before;
    // Each offset applies to the string as already edited. The insertion shifts what follows by
    // 1000 bytes and the deletion then leaves the tail 4000 bytes earlier than in the original,
    // while the overwrite shifts nothing.
    after.insert(1 << 20, noiseBytes(1000, 6));        // insertion
    after.erase(2 << 20, 5000);                        // deletion
    after.replace(3 << 20, 4096, noiseBytes(4096, 7)); // overwrite
    const auto old = cutInPieces(before, 1 << 20);
    const auto now = cutInPieces(after, 1 << 20);
    // Chunks are looked up by content, not position, so one that merely shifted still counts as
    // known.
    const std::set<std::string> known(old.begin(), old.end());
    std::size_t newBytes = 0;
    for (const std::string& chunk : now) {
        if (!known.contains(chunk)) newBytes += chunk.size();
    }
    // Each edit costs the chunk or two it touched.
    EXPECT_LE(newBytes, 6 * archive::kAverageChunk) << now.size() << " chunks";
}

}  // namespace
}  // namespace quivex::testing
