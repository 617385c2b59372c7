// The launcher's own names in the installation, as Windows would match them.
#include "store/owned_names.h"

#include <gtest/gtest.h>

namespace {

using quivex::store::firstLauncherOwnedName;
using quivex::store::isLauncherOwnedName;

TEST(OwnedNames, MatchAsWindowsComparesNames) {
    const struct {
        const char* path;
        bool owned;
    } cases[] = {
        {"known-digests.txt", true},
        {"Known-Digests.TXT", true},
        {"known-digests.txt.", true},        // Win32 drops trailing dots
        {"known-digests.txt .", true},       // ... and spaces
        {"known-digests.txt::$DATA", true},  // the file's own stream
        {"./version.txt", true},
        {"KNOWN-~1.TXT", true},  // a short name may stand for it
        {"Quivex-Client.delta.zip", true},
        {"Quivex-Client.zip.download", true},  // the resume record
        {"quivex-client.zip.download.tmp", true},
        {"release-serials.txt", true},
        {"manifest-sha256.txt", true},
        {"manifest.json", true},
        {"launcher-config.json", true},
        {".quivex-staging/bin/client.exe", true},
        {".QUIVEX-STAGING\\x", true},
        {"Quivex-Launcher.exe.new", true},
        {"update-launcher.bat", true},
        {"quivex.ico", true},
        // Client files that only look alike.
        {"bin/version.txt", false},
        {"assets/manifest.json", false},
        {"version.txt2", false},
        {"my-version.txt", false},
        {"manifest.jsonx", false},
        {"bin/client.exe", false},
        {"", false},
    };
    for (const auto& name : cases) EXPECT_EQ(isLauncherOwnedName(name.path), name.owned) << name.path;
}

TEST(OwnedNames, FirstOfAListIsNamed) {
    EXPECT_EQ(firstLauncherOwnedName({"bin/client.exe", "Version.txt", "quivex.ico"}), "Version.txt");
    EXPECT_FALSE(firstLauncherOwnedName({"bin/client.exe", "data/version.txt"}));
}

}  // namespace
