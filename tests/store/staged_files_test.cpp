// The check of staged files before they are placed: a file whose digest was
// computed as it was written is taken at that digest only while it is still
// the very file that was written; anything else is read again.

#include "store/staged_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/support.h"
#include "support/temp_dir.h"

namespace quivex::testing {
namespace {

constexpr const char* kName = "data/assets.pak";
const std::string kPublished = "the published bytes of the archive";
const std::string kOther = "other bytes, of the very same size";

struct StagedFileCase {
    const char* name;
    bool recorded;  // a proven record taken as the published file was staged
    // Runs after the record was taken: what became of the staged file.
    std::function<void(const std::string& staging)> afterwards;
    bool recordedDigestIsPublished;
    bool accepted;
};

// Puts `content` at the staged path through a new file, so it is another file than the one recorded.
void replaceStaged(const std::string& staging, const std::string& content) {
    putFile(staging, std::string(kName) + ".new", content);
    ASSERT_FALSE(platform::renameReplacing(platform::joinPath(staging, std::string(kName) + ".new"),
                                           platform::joinPath(staging, kName)));
}

TEST(CheckStagedFiles, TakesARecordedDigestOnlyForTheFileItWasTakenFrom) {
    ASSERT_EQ(kPublished.size(), kOther.size());
    const StagedFileCase cases[] = {
        {"recorded and untouched", true, nullptr, true, true},
        {"no record: read and found right", false, nullptr, true, true},
        {"no record: read and found wrong", false, [](const std::string& s) { replaceStaged(s, kOther); }, true,
         false},
        {"replaced by other bytes after the record", true, [](const std::string& s) { replaceStaged(s, kOther); },
         true, false},
        {"replaced by the same bytes after the record", true,
         [](const std::string& s) { replaceStaged(s, kPublished); }, true, true},
        {"recorded digest is not the manifest's", true, nullptr, false, false},
    };
    for (const StagedFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string staging = platform::joinPath(dir.path(), "staging");
        putFile(staging, kName, kPublished);
        const std::string path = platform::joinPath(staging, kName);
        const std::string published = *store::hashFileSHA256(path);
        const documents::ManifestEntry entry{kName, static_cast<std::int64_t>(kPublished.size()), published};

        store::ProvenFiles proven;
        if (c.recorded) {
            const std::string digest = c.recordedDigestIsPublished ? published : std::string(64, '0');
            proven[kName] = {*platform::fileStatus(path), digest};
        }
        if (c.afterwards) c.afterwards(staging);

        const auto checked = store::checkStagedFiles(staging, {&entry}, proven);
        EXPECT_EQ(checked.ok(), c.accepted) << (checked ? "" : checked.error().message);
        if (checked && c.accepted) {
            ASSERT_EQ(checked->size(), 1u);
            EXPECT_EQ((*checked)[0].name, kName);
        }
    }
}

}  // namespace
}  // namespace quivex::testing
