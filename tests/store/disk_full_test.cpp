// A full disk met while the store writes: told as a full disk with the room
// needed and left, never as locked files, and mended by freeing space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/asset_mirror.h"
#include "store/extract.h"
#include "store/free_space.h"
#include "store/state_files.h"
#include "store/support.h"
#include "store/zip_builder.h"
#include "support/small_volume.h"

using namespace quivex;
using quivex::testing::incompressible;
using quivex::testing::SmallVolume;
using quivex::testing::zipFile;

namespace {

// A binary megabyte, 1048576 bytes. The typed constant keeps products such as 1234567 * kMB in 64
// bits, far beyond what an int could hold.
constexpr std::uint64_t kMB = 1 << 20;
// Ends just before the first figure, so a test can append the numbers to it or use it as a prefix.
constexpr const char* kFullDiskStart = "Espaço insuficiente em disco: são necessários ";

// A failed read comes back as the text "<absent>", so a missing file shows as a plain mismatch in
// the comparison instead of dereferencing an empty result.
std::string readBack(const std::string& path) {
    auto content = platform::readWholeFile(path);
    return content ? *content : "<absent>";
}

}  // namespace

TEST(FullDiskMessage, NamesNeedAndFreeInWholeMegabytesWithBrazilianThousands) {
    const std::string where = "C:\\Users\\player\\Documents\\Quivex";
    struct Case {
        std::uint64_t needed;
        std::uint64_t available;
        const char* figures;  // "<needed> MB livres e há <free>"
    } cases[] = {
        {1432 * kMB, 512 * kMB, "1.432|512"},
        {1432 * kMB - 1, 512 * kMB + kMB - 1, "1.432|512"},  // the need rounds up, the free space down
        {1, 0, "1|0"},
        {1234567 * kMB, 1000 * kMB, "1.234.567|1.000"},
        {999 * kMB, 0, "999|0"},
    };
    // The figures are split at the bar and set into the full sentence, so the exact wording is
    // checked as well. A single byte needed with nothing free must read "1 MB" and "0 MB", because
    // a need rounded down to zero would contradict the refusal.
    for (const Case& c : cases) {
        const std::string figures = c.figures;
        const std::string needed = figures.substr(0, figures.find('|'));
        const std::string available = figures.substr(figures.find('|') + 1);
        EXPECT_EQ(store::notEnoughSpaceMessage(c.needed, where, c.available),
                  kFullDiskStart + needed + " MB livres e há " + available + " MB em " + where + ".");
    }
}

TEST(FreeSpace, FitsOrRefusesByTheVolumesFreeSpace) {
    quivex::testing::TempDir dir;
    // A path not created yet is measured on its nearest existing parent.
    const std::string notYet = platform::joinPath(dir.path(), "Documents/Quivex");
    const auto available = platform::freeSpace(notYet);
    ASSERT_TRUE(available.ok()) << available.error().message;
    EXPECT_GT(*available, 0u);
    // An empty result means the space suffices, so one byte must pass on a folder that does not
    // exist yet.
    EXPECT_FALSE(store::checkFreeSpace(notYet, 1));
    // The 64 MB on top of the measured room keeps the refusal steady when other processes free a
    // little space between the two calls.
    const auto refusal = store::checkFreeSpace(notYet, *available + 64 * kMB);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->isDiskFull());
    // rfind with position 0 can match only at the start, which makes this a prefix check. The
    // figures after it depend on the machine and are left open.
    EXPECT_EQ(refusal->message.rfind(kFullDiskStart, 0), 0u) << refusal->message;
    EXPECT_NE(refusal->message.find(" MB em " + notYet + "."), std::string::npos) << refusal->message;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override { QUIVEX_REQUIRE_SMALL_VOLUME(volume_); }

    std::string at(const std::string& relative) const {
        return platform::joinPath(volume_.folder(), relative);
    }

    SmallVolume volume_;
};

// Three entries of 2 MB each meet 3 MB of room, so extraction has to stop partway. The same call
// is then repeated over the partial result, which must not hinder it.
TEST_F(FullDisk, ExtractionThatRunsOutOfRoomSaysSoAndFinishesOnceSpaceIsFreed) {
    const std::string dest = at("Quivex");
    const std::string zip = at("pkg.zip");
    ASSERT_FALSE(platform::createDirectories(dest));
    quivex::testing::putFile(dest, "data/map1.dat", "old map");
    const std::vector<quivex::testing::ZipEntry> entries = {
        zipFile("data/map1.dat", incompressible(2 * kMB, 1), 0),
        zipFile("data/map2.dat", incompressible(2 * kMB, 2), 8),
        zipFile("data/map3.dat", incompressible(2 * kMB, 3), 0),
    };
    quivex::testing::writeZip(zip, entries);
    const std::uint64_t growth = store::extractionGrowthOfFile(zip, dest);
    // The estimate counts unpacked data, 6 MB in all. It may fall 4096 bytes short, as a small
    // map1.dat is already installed, or exceed the sum by 4096 bytes for each of the three
    // entries.
    EXPECT_GE(growth, 6 * kMB - 4096);
    EXPECT_LE(growth, 6 * kMB + 3 * 4096);

    volume_.leaveFree(3 * kMB);
    const auto error = store::extractZip(zip, dest);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isDiskFull());
    // "travado" is the word the locked-files message uses. A full disk must not send the player
    // off to close programs or change antivirus settings.
    EXPECT_EQ(error->message.find("travado"), std::string::npos) << error->message;
    // What is still missing, and the free space as it is after the files written so far.
    EXPECT_EQ(error->message, store::notEnoughSpaceMessage(store::extractionGrowthOfFile(zip, dest), dest,
                                                           volume_.freeBytes()));

    volume_.releaseSpace();
    ASSERT_FALSE(store::extractZip(zip, dest));
    for (const auto& entry : entries)
        EXPECT_EQ(readBack(platform::joinPath(dest, entry.name)), entry.data) << entry.name;
}

TEST_F(FullDisk, StateFileKeepsItsOldContentAndTellsAFullDisk) {
    const std::string path = at("version.txt");
    ASSERT_FALSE(store::writeFile(path, "1.0.0"));
    // With no room at all, the 64 KB write below has to fail, while the five bytes of the old
    // version must survive it.
    volume_.leaveFree(0);
    const auto error = store::writeFile(path, std::string(64 * 1024, 'v'));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isDiskFull()) << error->message;
    EXPECT_EQ(readBack(path), "1.0.0");
    // The failed write must not leave its temporary file behind, where it would go on taking up
    // space.
    EXPECT_FALSE(platform::fileStatus(path + ".tmp").ok());

    volume_.releaseSpace();
    EXPECT_FALSE(store::writeFile(path, "1.0.1"));
    EXPECT_EQ(readBack(path), "1.0.1");
}

TEST_F(FullDisk, MirrorThatRunsOutOfRoomShowsTheMessageAndCatchesUpLater) {
    const std::string install = at("Quivex");
    quivex::testing::putFile(install, "otc/otclient.exe", "otc");
    quivex::testing::putFile(install, "assets/a.dat", incompressible(2 * kMB, 4));
    quivex::testing::putFile(install, "assets/b.dat", incompressible(2 * kMB, 5));

    // One megabyte is less than either asset needs, so not even one of the two copies fits.
    volume_.leaveFree(kMB);
    std::vector<std::string> messages;
    const auto error =
        store::replicateOTCAssets(install, [&](const std::string& m) { messages.push_back(m); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isDiskFull());
    ASSERT_FALSE(messages.empty());
    // The last message shown must be the returned error itself, so the player and the caller are
    // told the same thing.
    EXPECT_EQ(messages.back(), error->message);
    // The need is both 2 MB assets together, not just the copy that failed. The free figure is
    // left open.
    EXPECT_EQ(error->message.rfind(std::string(kFullDiskStart) + "4 MB livres e há ", 0), 0u)
        << error->message;

    volume_.releaseSpace();
    // An empty callback is passed here, so the mirror must also work when nobody listens for
    // messages.
    EXPECT_FALSE(store::replicateOTCAssets(install, {}));
    EXPECT_EQ(readBack(platform::joinPath(install, "otc/data/things/1511/b.dat")),
              incompressible(2 * kMB, 5));
}
