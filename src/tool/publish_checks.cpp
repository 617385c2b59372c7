/*
 * Judges a planned publish without changing any file: checkPublish runs the independent checks
 * over one PublishRequest and returns their outcomes in a fixed order, refusals included, so the
 * caller decides what a refusal means. The order and serial checks compare the input with the live
 * release and pass with a note when none is given. defaultSerial and signatureFilesIn also serve
 * the publish command directly, the first to fill in the serial before the checks run, the second
 * to remove old signatures after publishing.
 */
#include "tool/publish_checks.h"

#include <algorithm>

#include "build_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/file_hash.h"
#include "tool/version_order.h"
#include "tool/windows_executable.h"

namespace quivex::tool {
namespace {

// A serial further ahead than this is a typing mistake or a counter gone
// wrong: launchers that accept it refuse every later release with a normal one.
constexpr std::uint64_t kMaxSerialLead = 366ULL * 24 * 60 * 60;
constexpr const char* kClientExecutable = "bin/client.exe";
// Paths are relative to the release folder. Both the refusal in checkSignatures and the removal
// after an unsigned publish work from this list, so a signature missing here would be neither
// noticed nor removed.
constexpr const char* kSignedDocuments[] = {"version.json.minisig", "manifest.json.minisig",
                                            "launcher/launcher.json.minisig"};

CheckOutcome passed(std::string name, std::string message) { return {std::move(name), true, std::move(message)}; }
CheckOutcome refused(std::string name, std::string message) { return {std::move(name), false, std::move(message)}; }

// The whole relative path is compared, so a client.exe in another subfolder does not count.
CheckOutcome checkClient(const std::vector<ClientFile>& files) {
    const bool hasClient = std::any_of(files.begin(), files.end(), [](const ClientFile& file) {
        return file.relative == kClientExecutable;
    });
    if (!hasClient) {
        return refused("client", std::string("the client folder has no ") + kClientExecutable +
                                     ": every launcher would reinstall it at each start and never find a client");
    }
    return passed("client", std::to_string(files.size()) + " files");
}

CheckOutcome checkOwnedNames(const std::vector<ClientFile>& files) {
    if (auto error = refuseLauncherOwnedNames(files)) return refused("owned-names", error->message);
    return passed("owned-names", "no name the launcher keeps for itself");
}

CheckOutcome checkVersionName(const std::string& version) {
    if (!isPublishableVersion(version)) {
        return refused("version", "version \"" + version +
                                      "\" must be 1 to 64 letters, digits and . - + _ (it names the package)");
    }
    return passed("version", version);
}

CheckOutcome checkPackageUrl(const ReleaseInput& input) {
    const std::string& url = input.packageUrl;
    const bool https = url.starts_with("https://");
    const bool developerHttp = build::kDeveloperOverrides && url.starts_with("http://");
    // Without "://" find gives npos, and npos + 3 wraps round to 2; min then keeps the start
    // inside a url shorter than that, where substr would throw. Such a url is refused below for
    // its scheme whatever host comes out of this.
    const std::string afterScheme = url.substr(std::min(url.size(), url.find("://") + 3));
    const std::string host = afterScheme.substr(0, afterScheme.find('/'));
    // A slash must follow the host, though nothing need come after it as far as this test goes.
    const bool hasPath = afterScheme.find('/') != std::string::npos;
    const bool blank = std::any_of(url.begin(), url.end(), [](char c) { return c == ' ' || c < 0x20; });
    if ((!https && !developerHttp) || host.empty() || !hasPath || blank || packageName(input).empty()) {
        return refused("package-url", "--package-url " + url +
                                          " is not an absolute https:// address of the package or of its folder "
                                          "(ending in /): every player would fail to download it");
    }
    return passed("package-url", packageAddress(input));
}

// Developer builds publish the Linux launcher for the demo and the tests.
bool isDeveloperLinuxLauncher(const std::string& path) {
    // Outside developer builds the file is not even opened here, so a Linux launcher goes on to
    // checkLauncherExecutable like any other.
    if (!build::kDeveloperOverrides) return false;
    auto file = platform::File::open(path, platform::OpenMode::read);
    char magic[4] = {};
    // A failed open is carried into `read` as its error, so a missing file and one shorter than
    // four bytes both answer false. The literal below is split because "\x7fE" would read the E as
    // another hex digit.
    auto read = file ? file.value().readAt(0, magic, sizeof magic) : Result<std::size_t>(file.error());
    return read && *read == sizeof magic && std::string_view(magic, sizeof magic) == "\x7f" "ELF";
}

CheckOutcome checkLauncher(const std::string& launcherExe) {
    if (launcherExe.empty()) return passed("launcher", "no launcher in this release");
    if (isDeveloperLinuxLauncher(launcherExe)) return passed("launcher", launcherExe + " (Linux, developer build)");
    if (auto error = checkLauncherExecutable(launcherExe)) {
        return refused("launcher", "--launcher: " + error->message + ": every launcher would replace itself with it");
    }
    return passed("launcher", launcherExe);
}

// With a key the old signatures do not matter. Without one, signatures found in the output folder
// need --unsigned; an output folder that holds none passes without the option.
CheckOutcome checkSignatures(const PublishRequest& request) {
    const ReleaseInput& input = *request.input;
    if (!input.keys.empty()) return passed("signatures", std::to_string(input.keys.size()) + " key(s)");
    const auto stale = signatureFilesIn(input.outDir);
    if (!stale.empty() && !request.unsignedOnPurpose) {
        return refused("signatures", input.outDir + " holds signatures (" + stale.front() +
                                         ") and no --key was given: they would no longer match; "
                                         "sign with --key, or give --unsigned to publish unsigned and remove them");
    }
    return passed("signatures", "unsigned");
}

// The manifest entries the client folder would publish.
Result<std::vector<documents::ManifestEntry>> clientEntries(const std::vector<ClientFile>& files) {
    // Hashing reads each client file in full, so checkOrder gets here only when the two versions
    // compare equal. The first file that cannot be hashed ends the list with its error.
    std::vector<documents::ManifestEntry> entries;
    for (const ClientFile& file : files) {
        auto digest = store::hashFileSHA256(file.full);
        if (!digest) return digest.error();
        entries.push_back({file.relative, static_cast<std::int64_t>(file.size), *digest});
    }
    return entries;
}

// A later version passes, an older one needs --allow-downgrade, and an equal one passes only if
// its files match the live manifest. --allow-downgrade has no effect on the equal case.
CheckOutcome checkOrder(const PublishRequest& request) {
    const ReleaseInput& input = *request.input;
    if (!request.live) return passed("order", "no live release given (--previous): versions not compared");
    const LiveRelease& live = *request.live;
    const int order = compareVersions(input.version, live.version.Version);
    if (order > 0) return passed("order", input.version + " after the live " + live.version.Version);
    if (order < 0) {
        if (request.allowDowngrade) {
            return passed("order", "rollback from " + live.version.Version + " to " + input.version +
                                       " (--allow-downgrade)");
        }
        return refused("order", input.version + " is older than the live " + live.version.Version +
                                    ": players would be downgraded; give --allow-downgrade to roll back");
    }
    // The same version again is harmless only with the same files (signing it anew, say).
    auto entries = clientEntries(*request.files);
    if (!entries) return refused("order", "cannot compare with the live release: " + entries.error().message);
    // Vectors compare position by position, so the entries must agree in order as well as in path,
    // size and digest.
    if (*entries != live.manifest.Entries) {
        return refused("order", "version " + input.version +
                                    " is live with other files: every player who has it would be told the files "
                                    "are damaged; publish the change as a new version");
    }
    return passed("order", "the live " + input.version + " again, the same files");
}

// The serial counts only for a signed release. It must be strictly above the live one, so reusing
// the live serial is refused too, even when the same version is signed again.
CheckOutcome checkSerial(const PublishRequest& request) {
    const ReleaseInput& input = *request.input;
    if (input.keys.empty()) return passed("serial", "unsigned");
    const std::string serial = std::to_string(input.serial);
    if (request.live && input.serial <= request.live->serial) {
        return refused("serial", "serial " + serial + " is not above the live release's " +
                                     std::to_string(request.live->serial) +
                                     ": every launcher that accepted it would refuse this release");
    }
    // The first comparison guards the unsigned subtraction: with now at 1000 and a serial of 900
    // the difference would wrap to a huge number and be refused. A serial behind the clock passes
    // here, as does one exactly kMaxSerialLead (31,622,400 seconds) ahead.
    if (input.serial > request.now && input.serial - request.now > kMaxSerialLead) {
        return refused("serial", "serial " + serial + " is more than a year of seconds ahead of now (" +
                                     std::to_string(request.now) +
                                     "): launchers that accept it would refuse every later release");
    }
    return passed("serial", request.live ? serial + ", above the live " + std::to_string(request.live->serial)
                                         : serial + " (no live release given: not compared)");
}

}  // namespace

// The input and files pointers must be set, since they are dereferenced without a test. Each check
// runs whatever the earlier ones found, so the operator sees all the refusals at once. The order
// of this list is the order of the printed lines and of the JSON array.
std::vector<CheckOutcome> checkPublish(const PublishRequest& request) {
    const ReleaseInput& input = *request.input;
    return {checkClient(*request.files),     checkOwnedNames(*request.files), checkVersionName(input.version), checkPackageUrl(input),
            checkLauncher(input.launcherExe), checkSignatures(request), checkOrder(request), checkSerial(request)};
}

std::uint64_t defaultSerial(std::uint64_t now, const std::optional<LiveRelease>& live) {
    // With now at 1000, a live serial of 1500 gives 1501, while a live serial of 900 gives 1000.
    return live ? std::max(now, live->serial + 1) : now;
}

// The names come back relative to outDir, so a caller must join them to it again before touching
// the files.
std::vector<std::string> signatureFilesIn(const std::string& outDir) {
    std::vector<std::string> found;
    for (const char* relative : kSignedDocuments) {
        if (platform::fileStatus(platform::joinPath(outDir, relative))) found.emplace_back(relative);
    }
    return found;
}

}  // namespace quivex::tool
