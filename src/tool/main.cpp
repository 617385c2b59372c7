/*
 * Picks the command named by the first argument and runs it. The kCommands table ties each name to
 * its function, usage line and help text; usage prints its list from the table and main searches
 * it, so a new command needs just one more entry here. The function's return value becomes the
 * exit code of the process.
 */
#include <cstdio>
#include <string_view>

#include "tool/commands.h"

namespace {

// The views refer to string literals, so the table owns nothing and can be constexpr. A
// string_view does not promise a closing zero byte, which is why the printing below passes the
// length along with the pointer.
struct Command {
    std::string_view name;
    // Gets the arguments after the command name and returns the exit code: 0, 1 or kUsageError.
    int (*run)(const quivex::tool::Arguments&);
    std::string_view usage;
    std::string_view help;  // what `COMMAND --help` adds below the usage
};

// Names must be unique, since main takes the first match and a later duplicate could not be
// reached. Several commands also keep a usage text of their own, such as "hash FILE" in runHash,
// so a change of syntax has to be made in both places.
constexpr Command kCommands[] = {
    {"parse", quivex::tool::runParse, "parse version|launcher|manifest|config FILE",
     "Reads FILE by the launcher's rule for that document and prints the record as one line of JSON.\n"},
    {"fetch", quivex::tool::runFetch,
     "fetch version|manifest|launcher --base-url URL [--ca-file PEM] [--public-key FILE...]",
     "Fetches a document as the launcher does and prints its record. With --public-key, as a launcher\n"
     "built with those keys: the document's signature must hold.\n"},
    {"download", quivex::tool::runDownload, "download URL DEST [--ca-file PEM]",
     "Streams URL into DEST with the launcher's download, progress on stderr.\n"},
    {"hash", quivex::tool::runHash, "hash FILE", "Prints FILE's SHA-256 as the launcher computes it.\n"},
    {"chunk", quivex::tool::runChunk, "chunk FILE",
     "Cuts FILE into chunks by the launcher's rule; prints them and the cutting speed, alone and with\n"
     "identities.\n"},
    {"verify", quivex::tool::runVerify, "verify INSTALL_DIR MANIFEST_FILE [--json]",
     "Checks an installation against a manifest; lists every problem on stdout (exit 1 when any).\n"
     "  --json  one JSON object: {\"ok\": BOOL, \"problems\": [TEXT...]}\n"},
    {"extract", quivex::tool::runExtract, "extract ZIP DEST", "Extracts a package with the launcher's extraction.\n"},
    {"mirror", quivex::tool::runMirror, "mirror INSTALL_DIR", "Mirrors the assets into the alternate client.\n"},
    {"install", quivex::tool::runInstall,
     "install INSTALL_DIR --base-url URL [--ca-file PEM] [--public-key FILE...] [--plan [--json]]",
     "Runs the install job without a window; status lines and progress on stderr.\n"
     "  --plan  write nothing; print what the job would fetch\n"
     "  --json  with --plan: one JSON object instead of the line\n"},
    {"keygen", quivex::tool::runKeygen,
     "keygen KEYFILE [--passphrase-file FILE | --unencrypted] [--public-key PUBFILE]",
     "Makes a release key pair: KEYFILE (mode 0600, encrypted as minisign does) and KEYFILE.pub.\n"
     "The passphrase comes from the terminal (twice) or from the first line of --passphrase-file,\n"
     "a file only its owner may read (QUIVEX_PASSPHRASE_FILE names it when the option is absent).\n"},
    {"publish", quivex::tool::runPublish,
     "publish CLIENT_DIR VERSION OUT --package-url URL [--changelog TEXT] [--launcher EXE]\n"
     "          [--key SECRET_KEY... [--passphrase-file FILE] [--serial N] [--valid-for DAYS] | --unsigned]\n"
     "          [--previous DIR|URL [--ca-file PEM]] [--allow-downgrade] [--dry-run] [--json]",
     "Writes the release into OUT after checking it; any refused check writes nothing (exit 1).\n"
     "  --package-url URL   https:// address of the package, or of its folder (ending in /): the\n"
     "                      package is then named Quivex-Client-VERSION.zip\n"
     "  --key FILE          sign with this key; repeat to sign with each (rotation; the first is the\n"
     "                      one minisign -V checks)\n"
     "  --serial N          release serial (default: now in seconds, above the live release's)\n"
     "  --valid-for DAYS    version.json's signatures expire DAYS from now (1 to 3660); re-sign\n"
     "                      before then, or launchers refuse the release as expired\n"
     "  --unsigned          publish without signatures on purpose; removes OUT's old ones\n"
     "  --previous DIR|URL  the live release (a folder, or the update server's base URL); default:\n"
     "                      the release OUT holds\n"
     "  --allow-downgrade   a VERSION older than the live one is a rollback, not a mistake\n"
     "  --dry-run           print the release and every check; write nothing\n"
     "  --json              the outcome as one JSON object on stdout\n"},
    {"verify-release", quivex::tool::runVerifyRelease,
     "verify-release DIR --public-key FILE [--public-key FILE...] [--json]",
     "Checks a release folder as the launcher will: every document's signature by one of the keys\n"
     "(and its expiry), that version.json names this manifest and package, every manifest file in\n"
     "the package, and the launcher's digest; prints which key signed each document and the\n"
     "QUIVEX_RELEASE_SERIAL_FLOORS setting for launchers built now.\n"},
    {"promote", quivex::tool::runPromote, "promote RELEASE_DIR LIVE_DIR --public-key FILE... | --unsigned",
     "Puts a verified release live in LIVE_DIR in the safe order: package, launcher, manifest,\n"
     "version.json, launcher document last, each by an atomic rename; keeps the previous package.\n"},
};

// Help that was asked for goes to stdout with code 0, wrong usage to stderr with kUsageError.
// Handing the code back lets main return the call directly.
int usage(std::FILE* stream, int code) {
    std::fputs("usage:\n", stream);
    for (const Command& command : kCommands) {
        // The precision of %.*s is read as an int; passing the size_t uncast through the variadic
        // call would be undefined behaviour.
        std::fprintf(stream, "  quivex-tool %.*s\n", static_cast<int>(command.usage.size()), command.usage.data());
    }
    // These two forms have no table entry because main handles them itself, so they are added by
    // hand.
    std::fputs("  quivex-tool --version\n  quivex-tool COMMAND --help\n"
               "exit codes: 0 done, 1 refused or failed, 2 wrong usage\n",
               stream);
    return code;
}

// Starts at 2 to pass over the program and command names. Any later position counts, even where an
// option's value would stand: "hash --help" prints help, and a file of that name has to be given
// as "./--help".
bool asksForHelp(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come first, because argv[1] is read next.
    if (argc < 2) return usage(stderr, quivex::tool::kUsageError);
    const std::string_view name = argv[1];
    if (name == "--version") {
        std::printf("quivex-tool %s\n", QUIVEX_TOOL_VERSION);
        return 0;
    }
    // Tested before the table, so a command named "help" could not be reached.
    if (name == "--help" || name == "-h" || name == "help") return usage(stdout, 0);
    for (const Command& command : kCommands) {
        // Whole names are compared, so "verify" does not select "verify-release", and an
        // abbreviation such as "pub" selects nothing.
        if (command.name != name) continue;
        // Checked before the command runs, so a help flag among otherwise complete arguments
        // prints the text and does no work.
        if (asksForHelp(argc, argv)) {
            // Each help text ends with its own newline, so the format adds none after it.
            std::printf("usage: quivex-tool %.*s\n\n%.*s", static_cast<int>(command.usage.size()),
                        command.usage.data(), static_cast<int>(command.help.size()), command.help.data());
            return 0;
        }
        // With argc 2 both pointers are equal and the command gets an empty list, which its own
        // argument check then judges.
        return command.run(quivex::tool::Arguments(argv + 2, argv + argc));
    }
    return usage(stderr, quivex::tool::kUsageError);
}
