// Comparing the installation with the manifest, and the known digests that
// let the next comparison skip reading files: a record may only vouch for a
// file that is still exactly the one it was read from, and only for the
// digest the manifest names.

#include "store/changed_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/extract.h"
#include "store/extracted_digests.h"
#include "store/zip_builder.h"
#include "store/file_crc.h"
#include "store/file_hash.h"
#include "store/integrity.h"
#include "store/known_digests.h"
#include "store/support.h"
#include "support/temp_dir.h"

namespace quivex::testing {
namespace {

const std::string kPackaged = "packaged bytes";
const std::string kOther = "other  bytes!!";  // same size

class ChangedEntries : public ::testing::Test {
protected:
    void SetUp() override {
        static_assert(sizeof("packaged bytes") == sizeof("other  bytes!!"));
        putFile(dir_.path(), "data/a.bin", kPackaged);
        putFile(dir_.path(), "data/b.bin", "b");
        manifest_.Entries = {entryFor("data/a.bin", kPackaged), entryFor("data/b.bin", "b")};
    }

    static documents::ManifestEntry entryFor(const std::string& path, const std::string& bytes) {
        TempDir scratch;
        putFile(scratch.path(), "f", bytes);
        return {path, static_cast<std::int64_t>(bytes.size()),
                *store::hashFileSHA256(platform::joinPath(scratch.path(), "f"))};
    }

    std::string path(const std::string& name) const { return platform::joinPath(dir_.path(), name); }

    // The paths the comparison finds changed, with the records saved as the job saves them.
    std::vector<std::string> scan() {
        auto found = store::KnownDigests::startNow(dir_.path());
        const auto inline_ = [](const std::function<void()>& work) {
            work();
            return true;
        };
        const auto comparison = store::compareWithManifest(manifest_, dir_.path(),
                                                           store::KnownDigests::load(dir_.path()), found, inline_);
        EXPECT_TRUE(comparison.ok());
        std::vector<std::string> names;
        if (!comparison) return names;
        for (std::size_t index : comparison->changed) names.push_back(manifest_.Entries[index].Path);
        found.save(dir_.path());
        return names;
    }

    // Records written as by a scan an hour from now, so the files count as
    // settled: each claims the packaged bytes' digest for the file as it is.
    void recordAsSettled(const std::vector<std::string>& names) {
        const auto later = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                               .count();
        std::string text = "quivex-known-digests 1 " + std::to_string(later) + "\n";
        for (const std::string& name : names) {
            const auto status = platform::fileStatus(path(name));
            ASSERT_TRUE(status.ok());
            char fields[80];
            std::snprintf(fields, sizeof fields, " %" PRIu64 " %" PRIu64 " %" PRId64 " ", status->size,
                          status->identity, status->changeTime);
            text += manifest_.Entries[0].Hash + fields + name + "\n";
        }
        ASSERT_FALSE(platform::writeWholeFile(path(store::kKnownDigestsFileName), text, 0644));
    }

    documents::Manifest manifest_;
    TempDir dir_;
};

TEST_F(ChangedEntries, FindsFilesThatDifferInSizeOrBytesOrAreMissing) {
    EXPECT_TRUE(scan().empty());
    putFile(dir_.path(), "data/a.bin", kOther);
    putFile(dir_.path(), "data/b.bin", "bb");
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin", "data/b.bin"}));
    ASSERT_FALSE(platform::removeFile(path("data/b.bin")));
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin", "data/b.bin"}));
}

// Damage that keeps the size and even the CRC-32 is still found: only the
// manifest's SHA-256 decides.
TEST_F(ChangedEntries, SameCrc32IsNotEnough) {
    // "plumless" and "buckeroo" share a CRC-32 (0x4ddb0c25).
    manifest_.Entries = {entryFor("data/a.bin", "plumless")};
    putFile(dir_.path(), "data/a.bin", "buckeroo");
    ASSERT_EQ(store::updateCrc32(0, "plumless", 8), store::updateCrc32(0, "buckeroo", 8));
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
}

// The record is what spares the reading: a settled file it vouches for is
// taken at its word, but only for the digest it names.
TEST_F(ChangedEntries, SettledRecordVouchesOnlyForItsOwnDigest) {
    putFile(dir_.path(), "data/a.bin", kOther);
    recordAsSettled({"data/a.bin"});
    EXPECT_TRUE(scan().empty());
    recordAsSettled({"data/a.bin"});
    manifest_.Entries[0] = entryFor("data/a.bin", "new bytes, too");  // same size
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
}

// A scan records what it read; bytes rewritten at once, within the file
// system's time step, must still be found by the next scan.
TEST_F(ChangedEntries, FileRewrittenRightAfterItsScanIsReadAgain) {
    EXPECT_TRUE(scan().empty());
    ASSERT_TRUE(platform::fileStatus(path(store::kKnownDigestsFileName)).ok());
    putFile(dir_.path(), "data/a.bin", kOther);
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
}

TEST_F(ChangedEntries, RecordNoLongerVouchesForAReplacedFile) {
    recordAsSettled({"data/a.bin"});
    // Another file of the same size moved into place: a new identity.
    putFile(dir_.path(), "replacement.bin", kOther);
    ASSERT_FALSE(platform::renameReplacing(path("replacement.bin"), path("data/a.bin")));
    EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
}

TEST_F(ChangedEntries, DamagedRecordsAreIgnored) {
    putFile(dir_.path(), "data/a.bin", kOther);
    recordAsSettled({"data/a.bin"});
    const std::string valid = *platform::readWholeFile(path(store::kKnownDigestsFileName));
    const std::string header = "quivex-known-digests 1";
    for (const std::string& damaged :
         {valid.substr(0, valid.size() - 1), "quivex-known-digests 2" + valid.substr(header.size()), "x" + valid,
          valid + "zz\n", valid.substr(0, header.size() + 22) + "Z" + valid.substr(header.size() + 23)}) {
        SCOPED_TRACE(damaged);
        ASSERT_FALSE(platform::writeWholeFile(path(store::kKnownDigestsFileName), damaged, 0644));
        EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
    }
}

// A path no extraction would write cannot be accounted for: the comparison
// gives up rather than call it unchanged.
TEST_F(ChangedEntries, UnsafeManifestPathFailsTheComparison) {
    for (const char* unsafe : {"../outside.bin", "C:/x.bin", "data/"}) {
        SCOPED_TRACE(unsafe);
        manifest_.Entries = {entryFor(unsafe, "x")};
        auto found = store::KnownDigests::startNow(dir_.path());
        EXPECT_FALSE(store::compareWithManifest(manifest_, dir_.path(), {}, found,
                                                [](const std::function<void()>& work) {
                                                    work();
                                                    return true;
                                                })
                         .ok());
    }
}

// A whole-package extraction computed each digest as it wrote: what it wrote
// needs no reading next time, what it left alone keeps its own record.
TEST_F(ChangedEntries, ExtractionRecordsTheDigestsOfWhatItWrote) {
    const std::string zipPath = path("package.zip");
    writeZip(zipPath, {zipFile("data/a.bin", kPackaged), zipFile("data\\c.bin", "c")});
    ASSERT_FALSE(platform::removeFile(path("data/a.bin")));
    std::vector<store::WrittenFile> written;
    store::ExtractOptions options;
    options.written = &written;
    ASSERT_FALSE(store::extractZip(zipPath, dir_.path(), options));
    store::rememberExtractedFiles(written, dir_.path());

    // Whether a record counts yet depends on the file system's clock step; what it says does not.
    std::vector<std::string> records;
    std::istringstream lines(*platform::readWholeFile(path(store::kKnownDigestsFileName)));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) records.push_back(line.substr(0, 64) + " " + line.substr(line.rfind(' ') + 1));
    std::sort(records.begin(), records.end());
    std::vector<std::string> expected = {manifest_.Entries[0].Hash + " data/a.bin",
                                         entryFor("data/c.bin", "c").Hash + " data/c.bin"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(records, expected);  // b.bin was never read nor written
    EXPECT_TRUE(scan().empty());
}

// A damaged file may keep its size and times (a failing disk, a tool that
// restores them): once a check has seen it, no record may vouch for it.
TEST_F(ChangedEntries, FailedIntegrityCheckForgetsTheRecords) {
    recordAsSettled({"data/a.bin"});
    manifest_.Entries[0].Hash = std::string(64, '0');
    EXPECT_FALSE(store::checkIntegrity(dir_.path(), manifest_).empty());
    EXPECT_FALSE(platform::fileStatus(path(store::kKnownDigestsFileName)).ok());
}

}  // namespace
}  // namespace quivex::testing
