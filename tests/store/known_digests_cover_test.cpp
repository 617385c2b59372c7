// The records stand in for a manifest only while they cover it exactly, and
// the claim survives a save and a load only as written.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "store/known_digests.h"
#include "support/temp_dir.h"

namespace quivex::store {
namespace {

using documents::Manifest;
using documents::ManifestEntry;

// Gives each test a folder with two recorded files and a manifest that those records cover
// exactly. Each file contains its own name, so "a.dat" is 5 bytes long and its digest is that of
// its name.
class KnownDigestsCover : public ::testing::Test {
protected:
    void SetUp() override {
        records_ = KnownDigests::startNow(dir_.path());
        // Records start before the files are written. Without a start time there is nothing to
        // test, and skipping in SetUp also keeps the test body from running.
        if (!records_.startTime()) GTEST_SKIP() << "this file system keeps no change time";
        for (const char* name : {"a.dat", "b.dat"}) {
            const std::string path = platform::joinPath(dir_.path(), name);
            ASSERT_FALSE(platform::writeWholeFile(path, name, 0644));
            records_.remember(name, *platform::fileStatus(path), sha256Text(name));
        }
    }

    // a.dat and b.dat, which the check reads, and lua51.dll, which it only looks for.
    static Manifest manifest() {
        // The entries are deliberately out of name order, since the covered entries are expected
        // back sorted. No record exists for lua51.dll, and the cover must hold all the same.
        Manifest manifest;
        manifest.Entries = {{"b.dat", 5, sha256Text("b.dat")},
                            {"lua51.dll", 3, sha256Text("lua")},
                            {"a.dat", 5, sha256Text("a.dat")}};
        for (const ManifestEntry& entry : manifest.Entries) manifest.Files.push_back(entry.Path);
        return manifest;
    }

    quivex::testing::TempDir dir_;
    KnownDigests records_;
    const std::string sha256_ = sha256Text("the manifest");
};

TEST_F(KnownDigestsCover, OnlyAnExactCoverStandsInAndItSurvivesASave) {
    records_.cover(sha256_, manifest());
    ASSERT_EQ(records_.coveredManifest(), sha256_);
    const Manifest covered = records_.coveredEntries();
    ASSERT_EQ(covered.Entries.size(), 3u);
    // The manifest lists b.dat first, yet a.dat comes first here. For lua51.dll the size 3 and the
    // digest are dropped, as nothing was read that could prove them.
    EXPECT_EQ(covered.Entries[0], (ManifestEntry{"a.dat", 5, sha256Text("a.dat")}));
    EXPECT_EQ(covered.Entries[2], (ManifestEntry{"lua51.dll", 0, ""}));  // looked for only

    records_.save(dir_.path());
    const KnownDigests loaded = KnownDigests::load(dir_.path());
    EXPECT_EQ(loaded.coveredManifest(), sha256_);
    EXPECT_EQ(loaded.coveredEntries(), covered);

    struct Case {
        const char* name;
        Manifest manifest;
    };
    // The variants below change Entries and leave Files as it was, so the cover has to be judged
    // by the entries. Entry 0 is b.dat, and the last one, removed for the "fewer" case, is a.dat.
    Manifest otherDigest = manifest();
    otherDigest.Entries[0].Hash = sha256Text("other");
    Manifest unrecorded = manifest();
    unrecorded.Entries.push_back({"c.dat", 1, sha256Text("c")});
    Manifest fewer = manifest();
    fewer.Entries.pop_back();  // a record for a file it does not list
    Manifest twice = manifest();
    twice.Entries.push_back(twice.Entries.front());
    for (const Case& c : {Case{"another digest", otherDigest}, Case{"a file never read", unrecorded},
                          Case{"a record for something else", fewer}, Case{"an entry listed twice", twice},
                          Case{"no entries", Manifest{}}}) {
        SCOPED_TRACE(c.name);
        // The copy already carries a valid claim. A failed cover must therefore also clear the old
        // claim, not merely refuse to set a new one.
        KnownDigests records = loaded;
        records.cover(sha256_, c.manifest);
        EXPECT_TRUE(records.coveredManifest().empty());
    }

    // Anything learned later ends the claim.
    KnownDigests learning = loaded;
    // Even the same status and digest for a file already recorded count as something learned.
    learning.remember("a.dat", *platform::fileStatus(platform::joinPath(dir_.path(), "a.dat")), sha256Text("a.dat"));
    EXPECT_TRUE(learning.coveredManifest().empty());
}

TEST_F(KnownDigestsCover, AClaimNotAsWrittenIsDamage) {
    records_.cover(sha256_, manifest());
    records_.save(dir_.path());
    const std::string path = platform::joinPath(dir_.path(), kKnownDigestsFileName);
    const std::string saved = *platform::readWholeFile(path);
    // The claim is the last word on the first line. Cutting at the last space removes it, and the
    // cases put the rest of the file back from the newline on.
    const std::string firstLine = saved.substr(0, saved.find('\n'));
    const std::string withoutClaim = firstLine.substr(0, firstLine.rfind(' '));
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"a listed name without a claim", withoutClaim + saved.substr(firstLine.size())},
        {"a claim that is no digest", withoutClaim + " xyz" + saved.substr(firstLine.size())},
        {"a listed name that is empty", saved + "- \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(platform::writeWholeFile(path, c.text, 0644));
        const KnownDigests loaded = KnownDigests::load(dir_.path());
        // One bad claim or name costs all the records, not just the claim, so nothing from a
        // damaged file is used.
        EXPECT_TRUE(loaded.empty());
        EXPECT_TRUE(loaded.coveredManifest().empty());
    }
}

}  // namespace
}  // namespace quivex::store
