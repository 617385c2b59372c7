/*
 * Runs the launcher's start-up check against a published release and compares its messages, the
 * visible controls and the installed files. The tests mostly follow one path: build a client
 * folder, publish it, lay down an installation directly, change or damage something, then call
 * startupCheck with the shared context_. Messages land on the surface context_ points at, so a
 * test that wants one start's messages alone puts a new FakeSurface there first. The installation
 * folder carries over between starts within a test, including the manifest copy that a start
 * keeps, and several tests depend on that order.
 */
#include "shell/startup_check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "release_fixture.h"
#include "documents/documents.h"
#include "store/state_files.h"

namespace quivex::testing {
namespace {

// Reduces the recorded events to the status texts, in the order they were shown, so that tests can
// compare whole sequences.
std::vector<std::string> statuses(const FakeSurface& surface) {
    std::vector<std::string> out;
    for (const std::string& event : surface.events()) {
        // rfind from position 0 matches only at the start of the event. The prefix is 7 characters
        // long, so "status:Pronto" yields "Pronto".
        if (event.rfind("status:", 0) == 0) out.push_back(event.substr(7));
    }
    return out;
}

using StartupCheck = ReleaseTest;

TEST_F(StartupCheck, FirstRunInstallsThePublishedClient) {
    // remove deletes a folder only if it is empty and returns false if there is none, so the
    // assertion also proves that the test starts without a client.
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    publish(makeClient("v1"), "1.0.0");
    shell::startupCheck(context_);

    // The full list is compared, so an added, missing or reordered message fails the test.
    EXPECT_EQ(statuses(surface_), (std::vector<std::string>{
                                      "Conectando ao servidor...",
                                      "Baixando Quivex Client...",
                                      "Verificando integridade do download...",
                                      "Extraindo arquivos...",
                                      "Preparando assets do OTClient...",
                                      "Instalação concluída! Pronto para jogar.",
                                  }));
    EXPECT_TRUE(surface_.playVisible());
    EXPECT_FALSE(surface_.updateVisible());
    EXPECT_FALSE(surface_.progressVisible());
    EXPECT_TRUE(surface_.clientSelectBoxVisible());
    EXPECT_EQ(installed("bin/client.exe"), "client v1");
    EXPECT_EQ(installed("version.txt"), "1.0.0");
    // This file belongs to the OTClient asset mirror, which the start fills itself after
    // extracting; it has the content of assets/sprites.dat.
    EXPECT_EQ(installed("otc/data/things/1511/sprites.dat"), "sprites v1");
    EXPECT_FALSE(existsInstalled("Quivex-Client.zip"));
    EXPECT_TRUE(existsInstalled("quivex.ico"));
    EXPECT_TRUE(existsInstalled("Quivex-Launcher.exe"));
    EXPECT_FALSE(exitCode_.has_value());
}

TEST_F(StartupCheck, FirstRunWithoutServerShowsOnlyTheMessage) {
    ASSERT_TRUE(std::filesystem::remove(pathFromUtf8(installPath_)));
    goOffline();
    shell::startupCheck(context_);

    EXPECT_EQ(statuses(surface_), (std::vector<std::string>{
                                      "Conectando ao servidor...",
                                      "Sem conexão. Verifique sua internet e tente novamente.",
                                  }));
    // Nothing is installed yet, so there is nothing to play. With a client present, being offline
    // leaves the play button visible, as OfflineChecksTheLocalManifestCopy shows.
    EXPECT_FALSE(surface_.playVisible());
    EXPECT_FALSE(surface_.updateVisible());
    EXPECT_TRUE(platform::fileStatus(installPath_)->isDirectory);
    // The folder did not exist when the desktop items would have been written.
    EXPECT_FALSE(existsInstalled("quivex.ico"));
}

TEST_F(StartupCheck, CurrentIntactInstallationIsReadyAndKeepsTheManifest) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    shell::startupCheck(context_);

    EXPECT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");
    EXPECT_TRUE(surface_.playVisible());
    EXPECT_FALSE(surface_.updateVisible());
    EXPECT_TRUE(surface_.clientSelectBoxVisible());
    // The copy read here was put in the installation by the start, which keeps the server's
    // manifest for later checks.
    auto manifest = store::loadLocalManifest(installPath_);
    ASSERT_TRUE(manifest.ok());
    EXPECT_EQ(manifest->Entries.size(), 5u);
    EXPECT_TRUE(existsInstalled("quivex.ico"));
}

#ifndef _WIN32  // under Wine one server answers every suite and keeps no log of its own
// A start whose version.json names the kept copy's bytes checks against that
// copy: the player does not download the whole manifest at every start.
TEST_F(StartupCheck, KeptManifestNamedByTheVersionIsNotFetchedAgain) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    const auto manifestFetches = [&] { return fetchesOf("manifest.json"); };
    // Each start gets a surface of its own, so the returned status cannot be one left from an
    // earlier start.
    const auto start = [&] {
        FakeSurface surface;
        context_.surface = &surface;
        shell::startupCheck(context_);
        return surface.status();
    };
    // Fetches are counted relative to this value, so requests made before this point do not
    // matter.
    const std::size_t before = manifestFetches();
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0)");
    EXPECT_EQ(manifestFetches(), before + 1) << "the first start keeps the server's copy";

    EXPECT_EQ(start(), "Client atualizado  (v1.0.0)");
    // The damage has to be found with the kept copy: the count below stays at one fetch for three
    // starts, yet the changed file is reported.
    write(platform::joinPath(installPath_, "data/config.lua"), "tampered");
    EXPECT_EQ(start(), "Arquivos corrompidos (1): data/config.lua (hash mismatch). Clique em Reparar.");
    EXPECT_EQ(manifestFetches(), before + 1);

    // A kept copy of other bytes is not this release's: the server's is fetched and kept.
    const std::string keptPath = platform::joinPath(installPath_, "manifest.json");
    // An extra newline does not change what the JSON says, only its bytes, and that is enough for
    // the copy to stop matching the digest in version.json.
    write(keptPath, *platform::readWholeFile(keptPath) + "\n");
    // Undoes the damage by hand, so that the next start differs from an intact one only in its
    // manifest copy.
    write(platform::joinPath(installPath_, "data/config.lua"), "config");
    EXPECT_EQ(start(), "Client atualizado  (v1.0.0)");
    EXPECT_EQ(manifestFetches(), before + 2);
    EXPECT_EQ(*platform::readWholeFile(keptPath), published("manifest.json"));
}
#endif

TEST_F(StartupCheck, NewVersionIsOfferedAndTheButtonInstallsIt) {
    const std::string old = makeClient("v1");
    installDirectly(old, "1.0.0");
    publish(makeClient("v2"), "1.1.0", "Novos mapas");
    shell::startupCheck(context_);

    // The escapes are the UTF-8 bytes of an arrow (U+2192) and an em dash (U+2014). The release
    // note follows the dash; without a note the message ends after the new version.
    EXPECT_EQ(surface_.status(), "Nova versão disponível: v1.0.0 \xE2\x86\x92 v1.1.0  \xE2\x80\x94  Novos mapas");
    EXPECT_EQ(surface_.updateLabel(), "  ATUALIZAR  ");
    EXPECT_TRUE(surface_.updateVisible());
    // An update is an offer and does not block playing the installed version.
    EXPECT_TRUE(surface_.playVisible());

    ASSERT_TRUE(surface_.tapUpdateButton());
    EXPECT_EQ(surface_.status(), "Atualizado para v1.1.0! Pronto para jogar.");
    EXPECT_EQ(installed("bin/client.exe"), "client v2");
    EXPECT_EQ(installed("version.txt"), "1.1.0");
    EXPECT_FALSE(surface_.updateVisible());
    EXPECT_TRUE(surface_.playVisible());
}

TEST_F(StartupCheck, VersionsCompareTrimmedAndExactly) {
    // Versions are compared as text and not ordered: 1.2.2 is offered to a 1.2.3 installation,
    // which is what lets a published rollback reach players.
    struct Case {
        const char* local;
        const char* published;
        bool offered;
    } cases[] = {
        {"1.2.3", "1.2.3", false},
        {"1.2.3", " 1.2.3 ", false},  // trimmed for the comparison only
        {"1.2.3", "1.2.2", true},     // any difference, even an older one
        {"1.2.3", "1.2.3a", true},
        {"", "1.2.3", true},
    };
    const std::string client = makeClient("v1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " vs " + c.published);
        publish(client, c.published);
        installDirectly(client, c.local);
        // Turns the empty case into an installation with no version file at all. The message then
        // shows nothing after the first "v", and the update is still offered.
        if (std::string(c.local).empty()) (void)platform::removeFile(platform::joinPath(installPath_, "version.txt"));
        FakeSurface surface;
        context_.surface = &surface;
        shell::startupCheck(context_);
        EXPECT_EQ(surface.updateVisible(), c.offered) << surface.status();
        if (c.offered) {
            EXPECT_EQ(surface.status(), std::string("Nova versão disponível: v") + c.local + " \xE2\x86\x92 v" +
                                            c.published);
        }
    }
}

TEST_F(StartupCheck, DamagedFilesOfferARepairThatRestoresThem) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    // The two kinds of damage, a changed file and a missing one, are both counted, but the message
    // describes only the first.
    write(platform::joinPath(installPath_, "data/config.lua"), "tampered");
    ASSERT_FALSE(platform::removeFile(platform::joinPath(installPath_, "assets/sprites.dat")));
    shell::startupCheck(context_);

    // Entries come in name order: assets/ before data/.
    EXPECT_EQ(surface_.status(), "Arquivos corrompidos (2): assets/sprites.dat (missing). Clique em Reparar.");
    EXPECT_EQ(surface_.updateLabel(), "  REPARAR  ");
    EXPECT_TRUE(surface_.updateVisible());

    ASSERT_TRUE(surface_.tapUpdateButton());
    // A repair runs through the same button and ends with the same message as an update, here
    // naming the version that was already installed.
    EXPECT_EQ(surface_.status(), "Atualizado para v1.0.0! Pronto para jogar.");
    EXPECT_EQ(installed("data/config.lua"), "config");
    EXPECT_EQ(installed("assets/sprites.dat"), "sprites v1");

    // A further start on a new surface checks the repaired files against the manifest again, so
    // the success message is not taken at its word.
    FakeSurface next;
    context_.surface = &next;
    shell::startupCheck(context_);
    EXPECT_EQ(next.status(), "Client atualizado  (v1.0.0)");
}

TEST_F(StartupCheck, RepairMessageCutsTheFirstProblemAtSixtyBytes) {
    const std::string client = makeClient("v1");
    const std::string longName = "assets/" + std::string(70, 'x') + ".dat";
    write(platform::joinPath(client, longName), "x");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    ASSERT_FALSE(platform::removeFile(platform::joinPath(installPath_, longName)));
    shell::startupCheck(context_);

    // The name has 7 + 70 + 4 = 81 characters, so the cut at 60 keeps "assets/" and 53 of the x's;
    // the extension and the reason are lost. The name is plain ASCII, so bytes and characters
    // agree here.
    const std::string detail = (longName + " (missing)").substr(0, 60);
    // The whole message is longer than the status line; the fake keeps it whole.
    EXPECT_EQ(statuses(surface_).back(), "Arquivos corrompidos (1): " + detail + ". Clique em Reparar.");
}

TEST_F(StartupCheck, OfflineChecksTheLocalManifestCopy) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    shell::startupCheck(context_);  // online once: keeps the manifest copy
    ASSERT_TRUE(store::loadLocalManifest(installPath_).ok());
    goOffline();

    // The damage adds up from case to case, so the order counts. The third case still lacks
    // config.lua, but once the manifest copy is gone there is nothing to check against, and only
    // the local version is reported.
    struct Case {
        std::function<void()> damage;
        std::string expected;
    } cases[] = {
        {[] {}, "Client OK (modo offline)  v1.0.0"},
        {[&] { (void)platform::removeFile(platform::joinPath(installPath_, "data/config.lua")); },
         "Arquivos corrompidos (1 faltando). Sem conexão para reparar."},
        {[&] { (void)platform::removeFile(platform::joinPath(installPath_, "manifest.json")); },
         "Sem conexão. Versão local: 1.0.0"},
    };
    for (const Case& c : cases) {
        c.damage();
        FakeSurface surface;
        context_.surface = &surface;
        shell::startupCheck(context_);
        const auto shown = statuses(surface);
        // Guards the two indexed reads below. More messages may follow, since an intact offline
        // start goes on to prepare the OTClient assets.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(shown[0], "Sem conexão. Verificando arquivos locais...");
        EXPECT_EQ(shown[1], c.expected);
        // Play stays available even with a file missing, because without a connection no repair
        // can be offered.
        EXPECT_TRUE(surface.playVisible());
        EXPECT_FALSE(surface.updateVisible());
        EXPECT_TRUE(surface.clientSelectBoxVisible());
    }
}

TEST_F(StartupCheck, SixDamagedFilesCountAsFive) {
    const std::string client = makeClient("v1");
    // Four extra files, data/config.lua and assets/items.otb make six missing files, one more than
    // the message counts.
    for (int i = 0; i < 4; ++i) write(platform::joinPath(client, "extra/" + std::to_string(i)), "x");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    // remove_all returns how many entries it deleted, so a result above 0 proves that the folder
    // was really there.
    for (const char* folder : {"extra", "data"})
        ASSERT_GT(std::filesystem::remove_all(pathFromUtf8(platform::joinPath(installPath_, folder))), 0u);
    ASSERT_FALSE(platform::removeFile(platform::joinPath(installPath_, "assets/items.otb")));
    shell::startupCheck(context_);
    // Only the start of the message is compared, because the count is the subject and not the file
    // it names.
    EXPECT_EQ(surface_.status().rfind("Arquivos corrompidos (5): ", 0), 0u) << surface_.status();
}

TEST_F(StartupCheck, CurrentVersionWithoutManifestIsReadyWithoutChecking) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    // No start has run yet, so there is no kept copy either. With no manifest on either side the
    // changed config.lua goes unnoticed, and the matching version alone makes the client ready.
    ASSERT_FALSE(platform::removeFile(platform::joinPath(downloads_, "manifest.json")));
    write(platform::joinPath(installPath_, "data/config.lua"), "tampered");
    shell::startupCheck(context_);
    EXPECT_EQ(surface_.status(), "Client atualizado  (v1.0.0)");
    EXPECT_FALSE(surface_.updateVisible());
}

// The mirror's folders are listed beside the manifest fetch and the check;
// what it copies, and its message, still follow the check's outcome.
TEST_F(StartupCheck, TheMirrorFollowsTheCheckInMessageOrder) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    shell::startupCheck(context_);  // online once: the mirror and the manifest copy
    const std::string mirrored = "otc/data/things/1511/sprites.dat";
    ASSERT_EQ(installed(mirrored), "sprites v1");

    // The cases run in order on one installation. Online, the mirror's message comes before the
    // final verdict; offline, it comes after; with damage it does not appear at the end.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> lastMessages;
        bool mirrorRestored;
    } cases[] = {
        {"intact",
         [] {},
         {"Verificando integridade dos arquivos...", "Preparando assets do OTClient...",
          "Client atualizado  (v1.0.0)"},
         true},
        {"damaged: the repair offer alone, nothing copied",
         [&] { (void)platform::removeFile(platform::joinPath(installPath_, "data/config.lua")); },
         {"Verificando integridade dos arquivos...",
          "Arquivos corrompidos (1): data/config.lua (missing). Clique em Reparar."},
         false},
        {"offline, intact",
         [&] {
             // Puts back the file the previous case removed; otherwise this start would report
             // damage instead of an intact client.
             write(platform::joinPath(installPath_, "data/config.lua"), "config");
             goOffline();
         },
         {"Sem conexão. Verificando arquivos locais...", "Client OK (modo offline)  v1.0.0",
          "Preparando assets do OTClient..."},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        (void)platform::removeFile(platform::joinPath(installPath_, mirrored));  // gone after the damaged case
        FakeSurface surface;
        context_.surface = &surface;
        shell::startupCheck(context_);
        const auto shown = statuses(surface);
        // Stepping back from end() by more elements than the list holds would be undefined, so the
        // length is asserted first.
        ASSERT_GE(shown.size(), c.lastMessages.size());
        // Only the tail is compared, which leaves the earlier connection messages out of this
        // test.
        EXPECT_EQ(std::vector<std::string>(shown.end() - static_cast<std::ptrdiff_t>(c.lastMessages.size()),
                                           shown.end()),
                  c.lastMessages);
        // The mirrored file was deleted before this start, so its presence shows whether the start
        // copied it again. It is no manifest entry: its absence does not count as damage in the
        // intact case.
        EXPECT_EQ(existsInstalled(mirrored), c.mirrorRestored);
        EXPECT_TRUE(surface.playVisible());
    }
}

TEST_F(StartupCheck, RemovesHandOverLeftoversFirst) {
    const std::string client = makeClient("v1");
    publish(client, "1.0.0");
    installDirectly(client, "1.0.0");
    // The installation is current and intact, so the clean-up cannot depend on an update or a
    // repair taking place. The files hold arbitrary text, which shows that they are removed by
    // name.
    for (const char* name : {"Quivex-Launcher.exe.old", "Quivex-Launcher.exe.new", "update-launcher.bat"}) {
        write(platform::joinPath(installPath_, name), "left over");
    }
    shell::startupCheck(context_);
    for (const char* name : {"Quivex-Launcher.exe.old", "Quivex-Launcher.exe.new", "update-launcher.bat"}) {
        EXPECT_FALSE(existsInstalled(name)) << name;
    }
}

}  // namespace
}  // namespace quivex::testing
