// Comparing a package with the installation, and the known CRC-32s that let
// the next comparison skip reading files: a record may only vouch for a file
// that is still exactly the one it was read from.

#include "store/changed_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "store/extracted_crcs.h"
#include "store/file_crc.h"
#include "store/integrity.h"
#include "store/known_crcs.h"
#include "store/support.h"
#include "store/zip_builder.h"
#include "support/temp_dir.h"

namespace quivex::testing {
namespace {

const std::string kPackaged = "packaged bytes";
const std::string kOther = "other  bytes!!";  // same size

class ChangedEntries : public ::testing::Test {
protected:
    void SetUp() override {
        static_assert(sizeof("packaged bytes") == sizeof("other  bytes!!"));
        zip_ = buildZip({zipFile("data/a.bin", kPackaged), zipFile("data/b.bin", "b")});
        auto directory = store::readZipDirectory(zip_.size(), [this](std::uint64_t offset, std::size_t length) {
            return Result<std::string>(zip_.substr(static_cast<std::size_t>(offset), length));
        });
        ASSERT_TRUE(directory.ok()) << directory.error().message;
        directory_ = *directory;
        putFile(dir_.path(), "data/a.bin", kPackaged);
        putFile(dir_.path(), "data/b.bin", "b");
    }

    std::string path(const std::string& name) const { return platform::joinPath(dir_.path(), name); }

    // The names the comparison finds changed, with the records saved as the job saves them.
    std::vector<std::string> scan() {
        auto found = store::KnownCrcs::startNow(dir_.path());
        std::vector<std::string> names;
        for (std::size_t index :
             store::changedEntries(directory_, dir_.path(), store::KnownCrcs::load(dir_.path()), found))
            names.push_back(directory_.entries[index].name);
        found.save(dir_.path());
        return names;
    }

    // The names the saved records cover.
    std::vector<std::string> recordedNames() const {
        const auto text = platform::readWholeFile(path(store::kKnownCrcsFileName));
        std::vector<std::string> names;
        if (!text) return names;
        std::istringstream lines(*text);
        std::string line;
        std::getline(lines, line);  // the header
        while (std::getline(lines, line)) names.push_back(line.substr(line.rfind(' ') + 1));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Records written as by a scan an hour from now, so the files count as
    // settled: each claims the packaged bytes' CRC-32 for the file as it is.
    void recordAsSettled(const std::vector<std::string>& names) {
        const auto later = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                               .count();
        std::string text = "quivex-known-crcs 1 " + std::to_string(later) + "\n";
        for (const std::string& name : names) {
            const auto status = platform::fileStatus(path(name));
            ASSERT_TRUE(status.ok());
            char fields[80];
            std::snprintf(fields, sizeof fields, "%08" PRIx32 " %" PRIu64 " %" PRIu64 " %" PRId64 " ",
                          store::updateCrc32(0, kPackaged.data(), kPackaged.size()), status->size,
                          status->identity, status->changeTime);
            text += fields + name + "\n";
        }
        ASSERT_FALSE(platform::writeWholeFile(path(store::kKnownCrcsFileName), text, 0644));
    }

    std::string zip_;
    store::ZipDirectory directory_;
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

// The record is what spares the reading: a settled file it vouches for is
// taken at its word, even over different bytes of the same size.
TEST_F(ChangedEntries, SettledRecordIsTrustedWithoutReading) {
    putFile(dir_.path(), "data/a.bin", kOther);
    recordAsSettled({"data/a.bin"});
    EXPECT_TRUE(scan().empty());
}

// A scan records what it read; bytes rewritten at once, within the file
// system's time step, must still be found by the next scan.
TEST_F(ChangedEntries, FileRewrittenRightAfterItsScanIsReadAgain) {
    EXPECT_TRUE(scan().empty());
    ASSERT_TRUE(platform::fileStatus(path(store::kKnownCrcsFileName)).ok());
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
    const std::string valid = *platform::readWholeFile(path(store::kKnownCrcsFileName));
    for (const std::string& damaged : {valid.substr(0, valid.size() - 1), "quivex-known-crcs 2" + valid.substr(19),
                                       "x" + valid, valid + "zz\n"}) {
        SCOPED_TRACE(damaged);
        ASSERT_FALSE(platform::writeWholeFile(path(store::kKnownCrcsFileName), damaged, 0644));
        EXPECT_EQ(scan(), (std::vector<std::string>{"data/a.bin"}));
    }
}

// A whole-package extraction checked every CRC-32 as it wrote: what it wrote
// needs no reading next time, what it left alone does.
TEST_F(ChangedEntries, ExtractionRecordsTheFilesItWrote) {
    const std::string zipPath = path("package.zip");
    ASSERT_FALSE(platform::writeWholeFile(zipPath, zip_, 0644));
    ASSERT_FALSE(platform::removeFile(path("data/b.bin")));
    putFile(dir_.path(), "data/extra.bin", "not in the package");
    const auto before = store::KnownCrcs::startNow(dir_.path());
    ASSERT_FALSE(store::extractZip(zipPath, dir_.path()));
    store::rememberExtractedFiles(zipPath, dir_.path(), before);
    EXPECT_EQ(recordedNames(), (std::vector<std::string>{"data/a.bin", "data/b.bin"}));
    EXPECT_TRUE(scan().empty());
}

// A damaged file may keep its size and times (a failing disk, a tool that
// restores them): once a check has seen it, no record may vouch for it.
TEST_F(ChangedEntries, FailedIntegrityCheckForgetsTheRecords) {
    recordAsSettled({"data/a.bin"});
    documents::Manifest manifest;
    manifest.Entries.push_back({"data/a.bin", static_cast<std::int64_t>(kPackaged.size()), std::string(64, '0')});
    EXPECT_FALSE(store::checkIntegrity(dir_.path(), manifest).empty());
    EXPECT_FALSE(platform::fileStatus(path(store::kKnownCrcsFileName)).ok());
}

}  // namespace
}  // namespace quivex::testing
