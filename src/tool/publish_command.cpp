#include <charconv>
#include <chrono>
#include <cstdio>

#include "tool/commands.h"
#include "tool/key_files.h"
#include "tool/release_publisher.h"
#include "tool/tool_options.h"

namespace quivex::tool {
namespace {

constexpr const char* kSynopsis =
    "publish CLIENT_DIR VERSION OUT --package-url URL [--changelog TEXT] [--launcher EXE] "
    "[--key SECRET_KEY [--passphrase-file FILE] [--serial N] [--valid-for DAYS]]";

constexpr std::uint64_t kMaxValidDays = 3660;

std::optional<std::uint64_t> parseSerial(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Without --serial the signing time in seconds: it grows with every release.
std::uint64_t defaultSerial() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

int runPublish(const Arguments& args) {
    const auto parsed = parseArguments(
        args, {"package-url", "changelog", "launcher", "key", "passphrase-file", "serial", "valid-for"});
    if (!parsed || parsed->positional.size() != 3 || parsed->option("package-url").empty()) {
        return usageError(kSynopsis);
    }
    ReleaseInput input{parsed->positional[0], parsed->positional[1], parsed->positional[2],
                       parsed->option("package-url"), parsed->option("changelog"), parsed->option("launcher")};
    const std::string serialText = parsed->option("serial");
    const auto serial = serialText.empty() ? std::optional(defaultSerial()) : parseSerial(serialText);
    if (!serial) return usageError(kSynopsis);
    input.serial = *serial;
    if (const std::string days = parsed->option("valid-for"); !days.empty()) {
        // A signature expiring later than a few years would close nothing.
        const auto valid = parseSerial(days);
        if (!valid || *valid == 0 || *valid > kMaxValidDays || parsed->option("key").empty())
            return usageError(kSynopsis);
        input.validForDays = static_cast<std::uint32_t>(*valid);
    }

    std::optional<signing::SecretKey> key;
    if (!parsed->option("key").empty()) {
        auto read = readSecretKey(parsed->option("key"), parsed->option("passphrase-file"));
        if (!read) {
            std::fprintf(stderr, "quivex-tool publish: %s\n", read.error().message.c_str());
            return 1;
        }
        key = std::move(read.value());
        input.key = &*key;
    }
    if (auto error = publishRelease(input)) {
        std::fprintf(stderr, "quivex-tool publish: %s\n", error->message.c_str());
        return 1;
    }
    if (key) std::printf("signed release serial %llu\n", static_cast<unsigned long long>(input.serial));
    return 0;
}

}  // namespace quivex::tool
