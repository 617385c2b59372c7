/*
 * Checks how the top-level files of an installation's assets folder are mirrored into
 * otc/data/things/1511, and how a single file is copied through a temporary name. The mirroring
 * cases build a small installation in a temporary folder, run the mirroring and compare the
 * resulting tree as sorted lines, "path=content" for a file and a trailing slash for a folder. The
 * messages collected during a run tell whether it had anything to copy. Later cases put obstacles
 * in the way and check that old content survives and no temporary file is left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/asset_mirror.h"
#include "store/support.h"
#include "support/temp_dir.h"

using namespace quivex;
using Lines = std::vector<std::string>;

namespace {

// Expected once for a run that copies, however many files it copies, and not at all for a run that
// finds the mirror up to date.
constexpr const char* kAnnouncement = "Preparando assets do OTClient...";

// Owns the temporary folder that stands for one installation. The helpers are const because they
// change the disk and not the object.
class Installation {
public:
    void put(const std::string& relative, const std::string& content) const {
        quivex::testing::putFile(dir_.path(), relative, content);
    }
    // A failed ASSERT leaves only this helper, so the calling test would carry on. The call yields
    // an error on failure, hence ASSERT_FALSE for success.
    void folder(const std::string& relative) const {
        ASSERT_FALSE(platform::createDirectories(platform::joinPath(dir_.path(), relative)));
    }
    // The messages shown during one run.
    Lines mirror() const {
        Lines messages;
        store::replicateOTCAssets(dir_.path(), [&](const std::string& m) { messages.push_back(m); });
        return messages;
    }
    Lines tree() const { return quivex::testing::tree(dir_.path()); }
    // The "(none)" line keeps a mirror that was never created apart from one that exists but is
    // empty.
    Lines mirrorTree() const {
        const std::string mirrorDir = platform::joinPath(dir_.path(), "otc/data/things/1511");
        return std::filesystem::exists(mirrorDir) ? quivex::testing::tree(mirrorDir) : Lines{"(none)"};
    }
    std::string path(const std::string& relative) const { return platform::joinPath(dir_.path(), relative); }

private:
    quivex::testing::TempDir dir_;
};

}  // namespace

TEST(ReplicateOTCAssets, DoesNothingWithoutTheAlternateClientOrItsSource) {
    Installation noOtc;
    noOtc.put("assets/a.png", "a");
    const Lines before = noOtc.tree();
    EXPECT_EQ(noOtc.mirror(), Lines{});
    EXPECT_EQ(noOtc.tree(), before);

    Installation noAssets;
    noAssets.folder("otc");
    EXPECT_EQ(noAssets.mirror(), Lines{});
    // Without a source not even the empty mirror folders are created.
    EXPECT_EQ(noAssets.tree(), Lines{"otc/"});
}

TEST(ReplicateOTCAssets, CopiesByNameAndSizeAndCleansUp) {
    Installation inst;
    inst.folder("otc");
    inst.put("assets/a.png", "aaaa");
    inst.put("assets/b.dat", "bb");
    inst.put("assets/Manifest.JSON", "meta");  // a meta name in another case
    inst.put("assets/default", "meta");
    // Only files directly in the assets folder are mirrored, so this one must not show up in the
    // result.
    inst.put("assets/sub/nested.png", "not mirrored");
    // Together with b.dat.tmp below, this shows that the ending alone does not decide the cleanup:
    // keep.tmp has a source of that name and is mirrored, while b.dat.tmp has none and goes.
    inst.put("assets/keep.tmp", "a source file that looks temporary");
    inst.put("otc/data/things/1511/stale.png", "gone soon");
    inst.put("otc/data/things/1511/manifest.json", "meta in the mirror");
    inst.put("otc/data/things/1511/b.dat.tmp", "left by an interrupted run");
    // The cleanup removes stray files but leaves subfolders and their content alone.
    inst.put("otc/data/things/1511/mirror-sub/x", "never touched");

    EXPECT_EQ(inst.mirror(), Lines{kAnnouncement});
    const Lines mirrored = {"a.png=aaaa", "b.dat=bb", "keep.tmp=a source file that looks temporary", "mirror-sub/",
                            "mirror-sub/x=never touched"};
    EXPECT_EQ(inst.mirrorTree(), mirrored);

    // Up to date: same sizes, nothing copied, nothing shown, even with other content.
    inst.put("assets/a.png", "AAAA");
    EXPECT_EQ(inst.mirror(), Lines{});
    EXPECT_EQ(inst.mirrorTree(), mirrored);

    inst.put("assets/b.dat", "bigger");
    inst.put("assets/new.png", "n");
    EXPECT_EQ(inst.mirror(), Lines{kAnnouncement});
    // b.dat grew from 2 to 6 bytes and is copied again. a.png still has 4 bytes on both sides, so
    // the mirror keeps "aaaa" although the source now says "AAAA".
    EXPECT_EQ(inst.mirrorTree(), (Lines{"a.png=aaaa", "b.dat=bigger", "keep.tmp=a source file that looks temporary",
                                        "mirror-sub/", "mirror-sub/x=never touched", "new.png=n"}));
}

// The catalog is exempt from the size comparison: "[1]" and "[2]" are both 3 bytes long, yet the
// second run copies and announces again.
TEST(ReplicateOTCAssets, CopiesTheCatalogOnEveryRun) {
    Installation inst;
    inst.put("otc/otclient.exe", "x");
    inst.put("assets/catalog-content.json", "[1]");
    inst.put("assets/a.png", "a");
    EXPECT_EQ(inst.mirror(), Lines{kAnnouncement});
    inst.put("assets/catalog-content.json", "[2]");  // same size
    EXPECT_EQ(inst.mirror(), Lines{kAnnouncement});
    EXPECT_EQ(inst.mirrorTree(), (Lines{"a.png=a", "catalog-content.json=[2]"}));

    // Without a sink the run is the same, silently.
    inst.put("assets/catalog-content.json", "[3]");
    store::replicateOTCAssets(inst.path(""), {});
    EXPECT_EQ(inst.mirrorTree(), (Lines{"a.png=a", "catalog-content.json=[3]"}));
}

TEST(ReplicateOTCAssets, AFailedCopyKeepsThePreviousMirrorFile) {
#ifdef _WIN32
    GTEST_SKIP() << "a dangling symbolic link, the unopenable source here, needs privileges on Windows";
#endif
    Installation inst;
    inst.folder("otc");
    inst.put("assets/a.png", "new content");
    inst.put("assets/b.png", "b");
    inst.put("otc/data/things/1511/a.png", "old");
    inst.put("otc/data/things/1511/b.png", "old b");
    // The source of a.png cannot be opened; b.png's temporary file cannot be created.
    ASSERT_FALSE(platform::removeFile(inst.path("assets/a.png")));
    // The link's target does not exist, so the name is present in the folder but opening it fails.
    std::filesystem::create_symlink("nowhere", inst.path("assets/a.png"));
    // A folder already holds the temporary name, so no file can be created under it.
    inst.folder("otc/data/things/1511/b.png.tmp");
    inst.put("assets/c.png", "c");

    EXPECT_EQ(inst.mirror(), Lines{kAnnouncement});
    // One failure does not end the run, since c.png still arrives. a.png is not cleaned up as
    // stale either, even though its source cannot be read.
    EXPECT_EQ(inst.mirrorTree(), (Lines{"a.png=old", "b.png.tmp/", "b.png=old b", "c.png=c"}));
}

// A folder where an asset's copy belongs: the copy cannot be renamed into
// place, and its temporary file does not stay until the next run.
TEST(ReplicateOTCAssets, AFolderInTheWayLeavesNoTemporaryFile) {
    Installation inst;
    inst.folder("otc");
    inst.put("assets/a.png", "a");
    inst.put("assets/b.png", "b");
    // Putting a file below a.png turns that name into a folder that is not empty.
    inst.put("otc/data/things/1511/a.png/inside", "in the way");

    inst.mirror();
    EXPECT_EQ(inst.mirrorTree(), (Lines{"a.png/", "a.png/inside=in the way", "b.png=b"}));
}

TEST(CopyFileAtomic, ReplacesOnlyWhenComplete) {
    quivex::testing::TempDir dir;
    const std::string src = platform::joinPath(dir.path(), "src.bin");
    const std::string dst = platform::joinPath(dir.path(), "dst.bin");
    // Two full buffers and 3 bytes more, so the copy has to loop and also handle a short last
    // read.
    const std::string big(2 * platform::kCopyBufferSize + 3, 'x');
    // Mode 0400 makes the source read-only, which the permission check below depends on.
    ASSERT_FALSE(platform::writeWholeFile(src, big, 0400));
    ASSERT_FALSE(platform::writeWholeFile(dst, "old", 0644));

    // An empty optional means success; a value means the copy failed.
    ASSERT_EQ(store::copyFileAtomic(src, dst), std::nullopt);
    EXPECT_EQ(quivex::testing::fileContent(dst), big);
    EXPECT_FALSE(std::filesystem::exists(dst + ".tmp"));
    // Never inherits the source's read-only bits.
#ifdef _WIN32
    EXPECT_FALSE(quivex::testing::isReadOnly(dst));
#else
    // With a umask of 022 this gives 0644, where inherited bits would give 0400.
    EXPECT_EQ(quivex::testing::permissionBits(dst), 0666u & ~quivex::testing::currentUmask());
#endif

    // Missing source: nothing changes.
    EXPECT_TRUE(store::copyFileAtomic(platform::joinPath(dir.path(), "absent"), dst).has_value());
    EXPECT_EQ(quivex::testing::fileContent(dst), big);
    EXPECT_FALSE(std::filesystem::exists(dst + ".tmp"));

    // The rename cannot replace a folder: the folder stays, and no temporary file beside it.
    const std::string folder = platform::joinPath(dir.path(), "folder");
    ASSERT_FALSE(platform::createDirectories(platform::joinPath(folder, "inside")));
    EXPECT_TRUE(store::copyFileAtomic(src, folder).has_value());
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp"));
    // The subfolder is checked as well, since a folder that was emptied or recreated would also
    // still exist.
    EXPECT_TRUE(std::filesystem::is_directory(platform::joinPath(folder, "inside")));
}
