// The install job on a nearly full volume: a package that cannot fit is not
// fetched, a full disk met on the way is told as a full disk (never as
// locked files), and the job finishes once the player has freed space.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/documents.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "release_fixture.h"
#include "shell/install_job.h"
#include "shell/startup_check.h"
#include "shell/update_button.h"
#include "store/file_hash.h"
#include "store/free_space.h"
#include "support/small_volume.h"

namespace quivex::testing {
namespace {

constexpr std::uint64_t kMB = 1 << 20;
constexpr const char* kFullDiskStart = "Espaço insuficiente em disco: são necessários ";

class FullDiskJob : public ReleaseTest {
protected:
    void SetUp() override {
        ReleaseTest::SetUp();
        QUIVEX_REQUIRE_SMALL_VOLUME(volume_);
        installPath_ = platform::joinPath(volume_.folder(), "Quivex");
        ASSERT_FALSE(platform::createDirectories(installPath_));
        context_.installPath = installPath_;
        context_.clientPath = platform::joinPath(installPath_, "bin\\client.exe");
        context_.versionFile = platform::joinPath(installPath_, "version.txt");
    }

    // The fixture's client with 3 MB that no compression shrinks.
    std::string makeLargeClient(const std::string& name) {
        const std::string root = makeClient(name);
        write(platform::joinPath(root, "data/map.dat"), incompressible(3 * kMB, 11));
        return root;
    }

    std::uint64_t publishedPackageSize() {
        return static_cast<std::uint64_t>(platform::fileStatus(downloads_ + "/Quivex-Client.zip")->size);
    }

    // Replaces the package by `zip`, with its digest and the given recorded size.
    void publishPackage(const std::string& zip, std::int64_t recordedSize) {
        publishFile("Quivex-Client.zip", zip);
        auto info = *documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
        info.ZipSha256 = *store::hashFileSHA256(downloads_ + "/Quivex-Client.zip");
        info.Size = recordedSize;
        publishFile("version.json", documents::encodeVersionInfo(info));
    }

    // The job ended on the full-disk message with the repair button and the package file as given.
    void expectFullDiskEnd(bool packageKept) {
        EXPECT_EQ(surface_.status().rfind(kFullDiskStart, 0), 0u) << surface_.status();
        EXPECT_NE(surface_.status().find(" MB livres e há "), std::string::npos);
        EXPECT_TRUE(surface_.status().ends_with(" MB em " + installPath_ + ".")) << surface_.status();
        EXPECT_EQ(surface_.status().find("travado"), std::string::npos);
        EXPECT_FALSE(surface_.progressVisible());
        EXPECT_FALSE(surface_.playVisible());
        EXPECT_TRUE(surface_.updateVisible());
        EXPECT_EQ(surface_.updateLabel(), shell::kRepairLabel);
        EXPECT_EQ(existsInstalled("Quivex-Client.zip"), packageKept);
        EXPECT_FALSE(existsInstalled("version.txt"));
    }

    // The player frees space and taps "Reparar".
    void freeSpaceAndRepair() {
        volume_.releaseSpace();
        ASSERT_TRUE(surface_.tapUpdateButton());
        EXPECT_EQ(surface_.status(), "Atualizado para v1.0.0! Pronto para jogar.");
        EXPECT_EQ(installed("data/map.dat"), incompressible(3 * kMB, 11));
        EXPECT_EQ(installed("version.txt"), "1.0.0");
        EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
    }

    SmallVolume volume_;
};

TEST_F(FullDiskJob, PackageThatCannotFitIsNotFetched) {
    publish(makeLargeClient("v1"), "1.0.0");
    volume_.leaveFree(kMB);
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    EXPECT_EQ(surface_.status(),
              store::notEnoughSpaceMessage(publishedPackageSize(), installPath_, volume_.freeBytes()));
    expectFullDiskEnd(false);
    EXPECT_TRUE(surface_.progressCalls().empty());
    freeSpaceAndRepair();
}

TEST_F(FullDiskJob, UpdateThatCannotFitKeepsItsUpdateButton) {
    publish(makeLargeClient("v1"), "1.0.0");
    volume_.leaveFree(kMB);
    // As the startup check leaves it for an update.
    surface_.setUpdateButtonHandler(shell::makeJobHandler(context_, packageUrl(), "1.0.0"));
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", true);
    EXPECT_EQ(surface_.status().rfind(kFullDiskStart, 0), 0u) << surface_.status();
    EXPECT_TRUE(surface_.updateVisible());
    EXPECT_EQ(surface_.updateLabel(), shell::kUpdateButtonLabel);
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
    volume_.releaseSpace();
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(installed("version.txt"), "1.0.0");
}

TEST_F(FullDiskJob, FilesThatCannotFitAreRefusedBeforeTheExtraction) {
    publish(makeLargeClient("v1"), "1.0.0");
    // Room for the package, not for the package and its files together.
    volume_.leaveFree(publishedPackageSize() + kMB);
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    expectFullDiskEnd(true);
    EXPECT_FALSE(existsInstalled("data/map.dat"));
    freeSpaceAndRepair();
}

TEST_F(FullDiskJob, DownloadThatMeetsAFullDiskKeepsItsPartialPackage) {
    publish(makeLargeClient("v1"), "1.0.0");
    // A version document that understates the size lets the download start.
    publishPackage(*platform::readWholeFile(downloads_ + "/Quivex-Client.zip"), 1);
    volume_.leaveFree(kMB);
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    expectFullDiskEnd(true);
    // The partial package and its resume record stay for the next attempt.
    EXPECT_TRUE(existsInstalled("Quivex-Client.zip.download"));
    EXPECT_EQ(surface_.status().find(kFullDiskStart + std::string("0 MB")), std::string::npos);
    freeSpaceAndRepair();
}

TEST_F(FullDiskJob, ExtractionThatMeetsAFullDiskIsNoLockedFile) {
    publish(makeLargeClient("v1"), "1.0.0");
    // An installed sparse file of the new one's size: the estimate counts its
    // room as taken, yet rewriting it in place needs every block anew.
    const std::string sparse = platform::joinPath(installPath_, "data/map.dat");
    ASSERT_FALSE(platform::createDirectories(platform::parentPath(sparse)));
    {
        auto file = platform::File::open(sparse, platform::OpenMode::writeCreate, 0644);
        ASSERT_TRUE(file.ok());
        ASSERT_FALSE(file.value().setLength(3 * kMB));
        ASSERT_FALSE(file.value().close());
    }
    volume_.leaveFree(publishedPackageSize() + kMB);
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    expectFullDiskEnd(true);
    // Downloaded whole: the extraction met the full disk.
    EXPECT_EQ(platform::fileStatus(platform::joinPath(installPath_, "Quivex-Client.zip"))->size,
              publishedPackageSize());
    freeSpaceAndRepair();
}

TEST_F(FullDiskJob, StartupCheckKeepsTheMirrorsFullDiskMessage) {
    const std::string client = makeClient("v1");
    write(platform::joinPath(client, "assets/map.dat"), incompressible(2 * kMB, 12));
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    volume_.leaveFree(kMB);
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status().rfind(kFullDiskStart + std::string("2 MB livres e há "), 0), 0u)
        << surface_.status();
    EXPECT_TRUE(surface_.playVisible());

    volume_.releaseSpace();
    FakeSurface again;
    context_.surface = &again;
    shell::startupCheck(context_);
    EXPECT_EQ(again.status(), "Client atualizado  (v1.0.0)");
    EXPECT_EQ(installed("otc/data/things/1511/map.dat"), incompressible(2 * kMB, 12));
}

}  // namespace
}  // namespace quivex::testing
