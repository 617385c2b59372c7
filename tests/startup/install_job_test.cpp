/*
 * Runs the download-and-install job against packages the fixture publishes, then checks what the
 * surface showed and what reached the installation folder. Tests publish a client, sometimes bend
 * version.json or the package behind it, and call the job with the shared context. The job's last
 * argument separates an update (true) from a first installation (false), which decides the closing
 * message and whether a failed download leaves the update button. Where one test runs the job
 * again, it puts a new fake surface into the context first, so that earlier calls cannot satisfy
 * later checks.
 */
#include "shell/install_job.h"

#include <gtest/gtest.h>

#include <cctype>

#include "release_fixture.h"
#include "documents/documents.h"
#include "store/file_hash.h"

namespace quivex::testing {
namespace {

constexpr const char* kIntegrityFailed = "ERRO: integridade do ZIP falhou. Download corrompido ou comprometido.";

using InstallJob = ReleaseTest;

TEST_F(InstallJob, ReportsProgressAndLeavesTheInstallationComplete) {
    publish(makeClient("v1"), "1.0.0");
    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);

    const auto events = surface_.events();
    // Stops the test here when fewer than three events came, since the next lines index the first
    // three.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "hideUpdateButton");
    EXPECT_EQ(events[1], "hidePlayButton");
    EXPECT_EQ(events[2], "showProgress");
    const auto progress = surface_.progressCalls();
    ASSERT_FALSE(progress.empty());
    // Only the last report is pinned: it must be exactly 1.0, with downloaded equal to total, so
    // the bar ends full whatever steps came before.
    EXPECT_EQ(progress.back().pct, 1.0);
    EXPECT_EQ(progress.back().downloaded, progress.back().total);
    EXPECT_EQ(surface_.status(), "Instalação concluída! Pronto para jogar.");
    EXPECT_FALSE(surface_.progressVisible());
    EXPECT_TRUE(surface_.playVisible());
    EXPECT_EQ(installed("version.txt"), "1.0.0");
}

TEST_F(InstallJob, PackageThatFailsItsDigestIsRemoved) {
    const std::string client = makeClient("v1");
    struct Case {
        const char* name;
        // Takes the real digest, so a case can either replace it or, as "upper case" does, keep
        // its value and change only its spelling.
        std::function<std::string(const std::string&)> digest;  // from the real one
    } cases[] = {
        {"wrong", [](const std::string&) { return std::string(64, '0'); }},
        {"absent", [](const std::string&) { return std::string(); }},
        {"upper case", [](const std::string& real) {
             // The same digest in capital hex letters is refused too: the job compares the text
             // exactly.
             std::string upper = real;
             // toupper is undefined for negative values, hence the cast to unsigned char first.
             for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return upper;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(client, "1.0.0");
        // Publishing anew in each pass restores the real digest. Only ZipSha256 is then changed
        // and version.json written back, so the package itself stays intact.
        auto published = documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
        ASSERT_TRUE(published.ok());
        documents::VersionInfo info = *published;
        info.ZipSha256 = c.digest(info.ZipSha256);
        publishFile("version.json", documents::encodeVersionInfo(info));

        FakeSurface surface;
        context_.surface = &surface;
        shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", true);
        EXPECT_EQ(surface.status(), kIntegrityFailed);
        EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
        EXPECT_FALSE(existsInstalled("bin/client.exe"));
        EXPECT_TRUE(surface.updateVisible());  // an update can be tried again
        EXPECT_FALSE(surface.playVisible());
        EXPECT_FALSE(surface.progressVisible());
    }
}

TEST_F(InstallJob, FailedDownloadKeepsTheButtonsAsTheCallerNeeds) {
    publish(makeClient("v1"), "1.0.0");
    ASSERT_FALSE(platform::createDirectories(installPath_));
    // Nothing is published under this name, so the server answers 404 while version.json is still
    // good.
    const std::string missing = packageUrl() + ".missing";

    shell::doDownloadAndInstall(context_, missing, "1.0.0", false);
    EXPECT_EQ(surface_.status(), "Erro no download: HTTP 404");
    EXPECT_FALSE(surface_.updateVisible());  // a first installation shows no button
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));

    FakeSurface update;
    context_.surface = &update;
    shell::doDownloadAndInstall(context_, missing, "1.0.0", true);
    EXPECT_EQ(update.status(), "Erro no download: HTTP 404");
    EXPECT_TRUE(update.updateVisible());
    EXPECT_FALSE(update.playVisible());
}

TEST_F(InstallJob, BrokenPackageKeepsTheFileAndOffersARepair) {
    publish(makeClient("v1"), "1.0.0");
    // A package that is not a ZIP but carries its published digest.
    publishFile("Quivex-Client.zip", "not a zip archive");
    auto info = *documents::parseVersionInfo(*platform::readWholeFile(downloads_ + "/version.json"));
    // The digest is taken from the broken file itself. With the old one the job would stop at the
    // integrity check and never reach the extraction.
    info.ZipSha256 = *store::hashFileSHA256(platform::joinPath(downloads_, "Quivex-Client.zip"));
    publishFile("version.json", documents::encodeVersionInfo(info));

    shell::doDownloadAndInstall(context_, packageUrl(), "1.0.0", false);
    // rfind with position 0 is a prefix test; the reason after the colon is left open.
    EXPECT_EQ(surface_.status().rfind("Erro na extração: ", 0), 0u) << surface_.status();
    EXPECT_TRUE(existsInstalled("Quivex-Client.zip"));
    EXPECT_FALSE(surface_.progressVisible());
    EXPECT_FALSE(surface_.playVisible());
    // The message asks for a repair, so the repair button is there.
    EXPECT_TRUE(surface_.updateVisible());
    EXPECT_EQ(surface_.updateLabel(), "  REPARAR  ");

    publish(makeClient("v1"), "1.0.0");
    // The tap runs the job as an update, though the first call was a first installation: the
    // status reads "Atualizado" and not "Instalação concluída".
    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(surface_.status(), "Atualizado para v1.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
}

TEST_F(InstallJob, EmptyVersionLeavesTheVersionFileAlone) {
    const std::string client = makeClient("v1");
    installDirectly(client, "0.9");
    publish(client, "");
    shell::doDownloadAndInstall(context_, packageUrl(), "", true);
    EXPECT_EQ(surface_.status(), "Atualizado para v! Pronto para jogar.");
    // The newline comes from the direct installation. The job writes a version without one, so
    // this text shows that the file was not rewritten.
    EXPECT_EQ(installed("version.txt"), "0.9\n");
}

}  // namespace
}  // namespace quivex::testing
