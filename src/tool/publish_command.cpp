/*
 * Runs the publish command from arguments to exit status. Options become a ReleaseInput, then the
 * keys, the live release and the client file list are loaded, and checkPublish judges them
 * together; only a run with no refusal and no --dry-run reaches publishRelease. A Report gathers
 * what is known along the way, so an early failure can still be printed as JSON. Usage errors come
 * before the Report exists and give the usage instead. Progress and errors go to stderr, which
 * keeps stdout for the result.
 */
#include <charconv>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/paths.h"
#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/live_release.h"
#include "tool/progress_line.h"
#include "tool/publish_checks.h"
#include "tool/release_publisher.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kSynopsis =
    "publish CLIENT_DIR VERSION OUT --package-url URL [--changelog TEXT] [--launcher EXE]\n"
    "          [--key SECRET_KEY... [--passphrase-file FILE] [--serial N] [--valid-for DAYS] | --unsigned]\n"
    "          [--previous DIR|URL [--ca-file PEM]] [--allow-downgrade] [--dry-run] [--json]";

// A signature expiring later than a few years would close nothing.
constexpr std::uint64_t kMaxValidDays = 3660;

// The whole text must be one unsigned decimal number: an empty text, "12x", "-1" and a value too
// large for 64 bits all give nullopt. --valid-for is read with it too.
std::optional<std::uint64_t> parseSerial(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t secondsNow() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// Filled in as runPublish advances, so after an early failure the counts are still zero and the
// checks empty. `input` points at runPublish's local and must be set before any report is printed.
struct Report {
    const ReleaseInput* input = nullptr;
    std::uint64_t clientBytes = 0;
    std::size_t clientFiles = 0;
    std::vector<CheckOutcome> checks;
    bool dryRun = false;
    bool published = false;
    std::string error;
};

Json jsonReport(const Report& report) {
    const ReleaseInput& input = *report.input;
    Json keys = Json::array();
    for (const signing::SecretKey* key : input.keys) keys.push_back(signing::keyIdText(key->id));
    Json checks = Json::array();
    for (const CheckOutcome& check : report.checks) {
        checks.push_back({{"name", check.name}, {"passed", check.passed}, {"message", check.message}});
    }
    Json package = {{"file", packageName(input)}, {"url", packageAddress(input)}};
    // The compressed size and digest exist only once publishRelease has written version.json, so
    // they are read back from there. The false argument makes a parse failure yield a discarded
    // value instead of an exception; that is not an object, and the two fields are then left out.
    if (report.published) {
        auto described = platform::readWholeFile(platform::joinPath(input.outDir, "version.json"));
        const Json version = described ? Json::parse(*described, nullptr, false) : Json();
        if (version.is_object()) {
            package["size"] = version.value("size", 0);
            package["zip_sha256"] = version.value("zip_sha256", "");
        }
    }
    // Values that do not apply, such as the serial of an unsigned release, are written as null so
    // that their names are present in each report; `error` is added only when there is one.
    Json out = {{"version", input.version},
                {"out", input.outDir},
                {"client_files", report.clientFiles},
                {"client_bytes", report.clientBytes},
                {"package", package},
                {"serial", input.keys.empty() ? Json() : Json(input.serial)},
                {"keys", keys},
                {"valid_for_days", input.validForDays > 0 ? Json(input.validForDays) : Json()},
                {"launcher", input.launcherExe.empty() ? Json() : Json(input.launcherExe)},
                {"checks", checks},
                {"dry_run", report.dryRun},
                {"published", report.published}};
    if (!report.error.empty()) out["error"] = report.error;
    return out;
}

void printDryRun(const Report& report) {
    const ReleaseInput& input = *report.input;
    std::printf("dry run, nothing written to %s\n", input.outDir.c_str());
    std::printf("version %s: %zu files, %llu bytes before compression\n", input.version.c_str(), report.clientFiles,
                static_cast<unsigned long long>(report.clientBytes));
    std::printf("package %s at %s\n", packageName(input).c_str(), packageAddress(input).c_str());
    if (!input.launcherExe.empty()) std::printf("launcher %s\n", input.launcherExe.c_str());
    // One line for each key, all with the same serial; an unsigned release prints none.
    for (const signing::SecretKey* key : input.keys) {
        std::printf("signed by key %s, serial %llu\n", signing::keyIdText(key->id).c_str(),
                    static_cast<unsigned long long>(input.serial));
    }
    if (input.validForDays > 0) std::printf("version.json valid for %u days\n", input.validForDays);
    for (const CheckOutcome& check : report.checks) {
        std::printf("%-8s %s: %s\n", check.passed ? "ok" : "refused", check.name.c_str(), check.message.c_str());
    }
}

// The status is 0 after a publish or after a dry run without an error. A dry run with a refused
// check has its message in `error` and so gives 1, which lets a script test a release beforehand.
int finish(const Report& report, bool json) {
    if (json) std::printf("%s\n", jsonReport(report).dump(2).c_str());
    return report.published || (report.dryRun && report.error.empty()) ? 0 : 1;
}

// Stale signatures of an earlier signed release in OUT: an unsigned publish removes them.
void removeSignatures(const std::string& outDir) {
    // A removal that fails is ignored and does not change the result of the publish.
    for (const std::string& relative : signatureFilesIn(outDir)) (void)platform::removeFile(platform::joinPath(outDir, relative));
}

}  // namespace

int runPublish(const Arguments& args) {
    // The flags and the repeatable --key are taken from this copy first, because parseArguments is
    // told only about the options that carry a single value.
    Arguments rest = args;
    const bool dryRun = takeFlag(rest, "dry-run");
    const bool json = takeFlag(rest, "json");
    const bool allowDowngrade = takeFlag(rest, "allow-downgrade");
    const bool unsignedOnPurpose = takeFlag(rest, "unsigned");
    const auto keyFiles = takeRepeatedOption(rest, "key");
    const auto parsed = parseArguments(rest, {"package-url", "changelog", "launcher", "passphrase-file", "serial",
                                              "valid-for", "previous", "ca-file"});
    if (!parsed || parsed->positional.size() != 3 || parsed->option("package-url").empty() ||
        (unsignedOnPurpose && !keyFiles.empty())) {
        return usageError(kSynopsis);
    }
    ReleaseInput input;
    input.clientDir = parsed->positional[0];
    input.version = parsed->positional[1];
    input.outDir = parsed->positional[2];
    input.packageUrl = parsed->option("package-url");
    input.changelog = parsed->option("changelog");
    input.launcherExe = parsed->option("launcher");
    const std::string serialText = parsed->option("serial");
    const auto explicitSerial = parseSerial(serialText);
    // explicitSerial is empty both when --serial is absent and when it is malformed; the text
    // tells the two apart, so a mistyped serial is not silently replaced by the default.
    if (!serialText.empty() && !explicitSerial) return usageError(kSynopsis);
    if (const std::string days = parsed->option("valid-for"); !days.empty()) {
        const auto valid = parseSerial(days);
        // Days run from 1 to 3660 and need a key. The upper bound also ensures the value fits the
        // 32-bit field below.
        if (!valid || *valid == 0 || *valid > kMaxValidDays || keyFiles.empty()) return usageError(kSynopsis);
        input.validForDays = static_cast<std::uint32_t>(*valid);
    }

    Report report;
    report.input = &input;
    report.dryRun = dryRun;
    // Reports a failure both ways, on stderr and in the JSON. As `error` is then set and
    // `published` still false, finish returns 1.
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "quivex-tool publish: %s\n", message.c_str());
        report.error = message;
        return finish(report, json);
    };

    std::vector<signing::SecretKey> keys;
    keys.reserve(keyFiles.size());
    for (const std::string& keyFile : keyFiles) {
        auto read = readSecretKey(keyFile, passphraseFileOption(parsed->option("passphrase-file")));
        if (!read) return fail(read.error().message);
        keys.push_back(std::move(read.value()));
    }
    // The input holds pointers into `keys`, so they are taken only after the vector has stopped
    // growing, and `keys` must stay unchanged until the last report is made.
    for (const signing::SecretKey& key : keys) input.keys.push_back(&key);

    // The live release: named, or the one OUT holds from the last publish.
    std::string previous = parsed->option("previous");
    // With --previous absent, an output folder that already holds a release is compared against as
    // the live one, so publishing again into the same folder still gets the order and serial
    // checks.
    if (previous.empty() && holdsRelease(input.outDir)) previous = input.outDir;
    std::optional<LiveRelease> live;
    if (!previous.empty()) {
        auto read = readLiveRelease(previous, parsed->option("ca-file"));
        if (!read) return fail(read.error().message);
        live = std::move(read.value());
    }
    // One clock reading serves both the default serial and checkSerial, so the two cannot disagree
    // about the present time.
    const std::uint64_t now = secondsNow();
    input.serial = explicitSerial ? *explicitSerial : defaultSerial(now, live);

    auto files = listClientFiles(input.clientDir);
    if (!files) return fail(files.error().message);
    report.clientFiles = files->size();
    for (const ClientFile& file : *files) report.clientBytes += file.size;

    // The request points at `input` and `files`, so the serial and the file list must be final by
    // now.
    report.checks = checkPublish({&input, &*files, live, allowDowngrade, unsignedOnPurpose, now});
    if (dryRun) {
        if (!json) printDryRun(report);
        // Each refusal overwrites the last, so `error` ends up with the final one; the full set is
        // in `checks`.
        for (const CheckOutcome& check : report.checks) {
            if (!check.passed) report.error = check.message;
        }
        return finish(report, json);
    }
    bool refusedAny = false;
    // The loop goes on after a refusal so that each one is printed before the command gives up.
    for (const CheckOutcome& check : report.checks) {
        if (check.passed) continue;
        std::fprintf(stderr, "quivex-tool publish: refused: %s\n", check.message.c_str());
        report.error = check.message;
        refusedAny = true;
    }
    if (refusedAny) return finish(report, json);

    // One line a step on stderr, rewritten in place.
    std::string shownStep;
    // When the step name changes, a newline leaves the finished step's line on screen and the next
    // step starts its own; repeated calls for one step rewrite the same line.
    input.onProgress = [&](const char* step, double fraction) {
        if (!shownStep.empty() && shownStep != step) std::fputc('\n', stderr);
        shownStep = step;
        showStepProgress(step, fraction);
    };
    const MaybeError error = publishRelease(input);
    // Ends the last progress line, so that an error message does not start in the middle of it.
    if (!shownStep.empty()) std::fputc('\n', stderr);
    if (error) return fail(error->message);
    // Waits for publishRelease to succeed, so a failed publish does not reach this removal.
    if (unsignedOnPurpose) removeSignatures(input.outDir);
    report.published = true;
    // With --json this line is left out, since stdout must then hold the JSON document alone.
    if (!json && !input.keys.empty()) {
        std::printf("signed release serial %llu\n", static_cast<unsigned long long>(input.serial));
    }
    return finish(report, json);
}

}  // namespace quivex::tool
