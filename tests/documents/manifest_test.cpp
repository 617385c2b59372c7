// The manifest's two forms, the whole-content rule, and writing the local copy.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "record_printing.h"
#include "documents/documents.h"

using namespace quivex::documents;
using namespace std::string_literals;

namespace {

// Builds the record expected from a list of entries: Files repeats each entry's path in order,
// empty ones included, so the paths {"a", ""} give two files. The loop must come before the move,
// which empties the parameter.
Manifest arrayForm(std::vector<ManifestEntry> entries) {
    Manifest manifest;
    manifest.FilesPresent = true;
    for (const ManifestEntry& entry : entries) manifest.Files.push_back(entry.Path);
    manifest.Entries = std::move(entries);
    return manifest;
}

// Builds the record expected from an object. nullopt means that the list is absent or null, and an
// empty vector that it is present with nothing in it; FilesPresent alone tells the two apart.
// Entries stays empty in both.
Manifest objectForm(std::optional<std::vector<std::string>> files) {
    Manifest manifest;
    manifest.FilesPresent = files.has_value();
    if (files) manifest.Files = std::move(*files);
    return manifest;
}

// One input and its outcome. The name also becomes part of the test's name, so it must stay unique
// after the clean-up done at the instantiation.
struct ManifestCase {
    const char* name;
    std::string input;
    std::optional<Manifest> expected;  // nullopt: the manifest fails
};

// Accepted inputs come first, then refused ones. Only the first entry of a list must have a path;
// later ones may lack it or be null and read as empty. Sizes must be written as integers within
// int64, so 1024.0 fails although its value is whole, and 9223372036854775808 is one above the
// maximum. The s suffix on the NUL case keeps that byte in the string; without it the input would
// end at the brace and be accepted.
const ManifestCase kManifestCases[] = {
    {"array form",
     R"([{"path":"bin/client.exe","size":1024,"hash":"aa"},{"path":"assets\\a.dat","size":0,"hash":""}])",
     arrayForm({{"bin/client.exe", 1024, "aa"}, {"assets\\a.dat", 0, ""}})},
    {"array form, keys in any case, unknown keys skipped",
     R"([{"Path":"a","SIZE":-1,"Hash":"h","mtime":1.5,"extra":{"path":7}}])", arrayForm({{"a", -1, "h"}})},
    {"later entry without a path", R"([{"path":"a"},{"hash":"h"},null])",
     arrayForm({{"a", 0, ""}, {"", 0, "h"}, {"", 0, ""}})},
    {"surrounding white space", " \r\n\t[{\"path\":\"a\"}] \n", arrayForm({{"a", 0, ""}})},
    {"object form", R"({"files":["bin/client.exe","data\\x"],"version":"1"})",
     objectForm(std::vector<std::string>{"bin/client.exe", "data\\x"})},
    {"object form, key in other case", R"({"FILES":["a"]})", objectForm(std::vector<std::string>{"a"})},
    {"null item in the files", R"({"files":["a",null]})", objectForm(std::vector<std::string>{"a", ""})},
    {"empty files list", R"({"files":[]})", objectForm(std::vector<std::string>{})},
    {"files null", R"({"files":null})", objectForm(std::nullopt)},
    {"files null after a list", R"({"files":["a"],"files":null})", objectForm(std::nullopt)},
    {"object without files", R"({"status":"ok"})", objectForm(std::nullopt)},
    {"empty object", "{}", objectForm(std::nullopt)},
    {"literal null", " null ", objectForm(std::nullopt)},
    {"Windows-1252 path", "{\"files\":[\"caf\xE9\"]}",
     objectForm(std::vector<std::string>{"caf\xEF\xBF\xBD"})},

    {"empty list", "[]", std::nullopt},
    {"first entry without a path", R"([{"size":1},{"path":"a"}])", std::nullopt},
    {"first entry with an empty path", R"([{"path":""},{"path":"a"}])", std::nullopt},
    {"first entry null", R"([null,{"path":"a"}])", std::nullopt},
    {"entry that is not an object", R"([{"path":"a"},"b"])", std::nullopt},
    {"size as text", R"([{"path":"a","size":"1024","hash":"h"}])", std::nullopt},
    {"size with fraction", R"([{"path":"a","size":1024.0}])", std::nullopt},
    {"size with exponent", R"([{"path":"a","size":1e3}])", std::nullopt},
    {"size above int64", R"([{"path":"a","size":9223372036854775808}])", std::nullopt},
    {"bad size in a later entry", R"([{"path":"a"},{"path":"b","size":"1"}])", std::nullopt},
    {"hash as integer", R"([{"path":"a","hash":1}])", std::nullopt},
    {"path as list", R"([{"path":["a"]}])", std::nullopt},
    {"files as text", R"({"files":"a"})", std::nullopt},
    {"files as object", R"({"files":{"a":1}})", std::nullopt},
    {"files item as integer", R"({"files":["a",1]})", std::nullopt},
    {"files item as list", R"({"files":[["a"]]})", std::nullopt},
    {"second value after a list", R"([{"path":"a"}] [])", std::nullopt},
    {"second value after an object", R"({"files":[]}{})", std::nullopt},
    {"other byte after the value", R"({"files":[]} x)", std::nullopt},
    {"NUL after the value", "{\"files\":[]}\0"s, std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF{\"files\":[]}", std::nullopt},
    {"empty content", "", std::nullopt},
    {"text", R"("a")", std::nullopt},
    {"truncated", R"([{"path":"a"})", std::nullopt},
};

// GoogleTest finds this overload through the argument's type and uses it to show the parameter;
// without it, the struct would be printed as raw bytes.
void PrintTo(const ManifestCase& c, std::ostream* out) { *out << c.name; }

// Empty because it only ties the parameter type to the suite. The instantiated tests are
// registered as "Cases/ManifestDocument", apart from the plain TEST further down that uses the
// same suite name.
class ManifestDocument : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestDocument, ReadsEitherForm) {
    const ManifestCase& c = GetParam();
    const auto result = parseManifest(c.input);
    if (!c.expected) {
        // The streamed part is evaluated only when the check fails, that is when a value exists,
        // so value() is not called on an error result. What was wrongly accepted is shown
        // re-encoded.
        EXPECT_FALSE(result.ok()) << "accepted as " << encodeManifest(result.value());
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), *c.expected);
}

// Turns each case name into a test name, for which GoogleTest accepts only letters, digits and
// underscores: "size as text" becomes "size_as_text". Two names that differ only in punctuation or
// spaces would become equal, and duplicates are refused when the tests are registered.
INSTANTIATE_TEST_SUITE_P(Cases, ManifestDocument, ::testing::ValuesIn(kManifestCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // The cast matters: std::isalnum is undefined for a negative value other than EOF, which a
        // plain char above 0x7F can be.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

TEST(ManifestDocument, FailsWithTheObjectFormError) {
    // The array-form read fails on the size; the reported error is the
    // object-form read's, which refuses the list itself.
    const auto result = parseManifest(R"([{"path":"a","size":"1"}])");
    ASSERT_FALSE(result.ok());
    // Only one word of the message is required, so the rest of its wording can change without
    // breaking this test.
    EXPECT_NE(result.error().message.find("object"), std::string::npos) << result.error().message;
}

// A record and the exact bytes it must be written as.
struct EncodeCase {
    const char* name;
    Manifest manifest;
    std::string expected;
};

// A record with entries is written as a list of entries, though it holds Files as well; one
// without is written as an object, with null for an absent list. The characters <, > and & and the
// two Unicode line separators are escaped, while 0x7F goes out as it is, which is why that
// expected text is joined from three literals. An ill-formed byte is written as U+FFFD.
const EncodeCase kEncodeCases[] = {
    {"array form", arrayForm({{"bin/client.exe", 1024, "aa"}, {"", 0, ""}}),
     R"([{"path":"bin/client.exe","size":1024,"hash":"aa"},{"path":"","size":0,"hash":""}])"},
    {"extreme sizes", arrayForm({{"a", INT64_MAX, ""}, {"b", INT64_MIN, ""}}),
     R"([{"path":"a","size":9223372036854775807,"hash":""},{"path":"b","size":-9223372036854775808,"hash":""}])"},
    {"object form", objectForm(std::vector<std::string>{"a", "b/c"}), R"({"files":["a","b/c"]})"},
    {"empty files list", objectForm(std::vector<std::string>{}), R"({"files":[]})"},
    {"absent files list", objectForm(std::nullopt), R"({"files":null})"},
    {"escapes", objectForm(std::vector<std::string>{"<a>&\"\\/\n\r\t\b\f\x01\x1f\x7f"}),
     R"({"files":["\u003ca\u003e\u0026\"\\/\n\r\t\b\f\u0001\u001f)"
     "\x7f"
     R"("]})"},
    {"line and paragraph separators",
     objectForm(std::vector<std::string>{"a\xE2\x80\xA8"
                                         "b\xE2\x80\xA9"}),
     R"({"files":["a\u2028b\u2029"]})"},
    {"other non-ASCII text as is",
     objectForm(std::vector<std::string>{"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"}),
     "{\"files\":[\"\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\"]}"},
    {"ill-formed UTF-8", objectForm(std::vector<std::string>{"a\xFF"}), "{\"files\":[\"a\xEF\xBF\xBD\"]}"},
};

TEST(EncodeManifest, WritesCompactJson) {
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(encodeManifest(c.manifest), c.expected) << c.name;
        // The written text must also read back and encode to the same bytes, so rewriting a local
        // copy does not change it. Text is compared, not records: the record with "a\xFF" comes
        // back holding U+FFFD and would not equal the one it was made from.
        const auto reread = parseManifest(c.expected);
        ASSERT_TRUE(reread.ok()) << c.name << ": " << reread.error().message;
        EXPECT_EQ(encodeManifest(reread.value()), c.expected) << c.name;
    }
}

TEST(EncodeManifest, LocalCopyHoldsTheRecordNotTheServerBytes) {
    // Differences in key case and spacing vanish, -0 becomes 0, the unknown key x is dropped, and
    // the size and hash missing from the second entry are written out as 0 and an empty string.
    const auto fromArray =
        parseManifest(R"( [ {"PATH" : "a", "Size": -0, "hash": "h", "x": [1]} , {"path":"b"} ] )");
    ASSERT_TRUE(fromArray.ok()) << fromArray.error().message;
    EXPECT_EQ(encodeManifest(fromArray.value()),
              R"([{"path":"a","size":0,"hash":"h"},{"path":"b","size":0,"hash":""}])");

    // An "entries" key inside an object is just another unknown key. If it filled Entries, the
    // record would be written back as a list and the form would change.
    const auto fromObject = parseManifest(R"({"Files": ["a"], "entries": [{"path":"x"}], "count": 1})");
    ASSERT_TRUE(fromObject.ok()) << fromObject.error().message;
    EXPECT_EQ(encodeManifest(fromObject.value()), R"({"files":["a"]})");
}

// An empty client is written as an empty string, not left out, and the value is escaped by the
// same rules as in the manifest.
TEST(EncodeLauncherConfig, WritesTheClientKeyOnly) {
    EXPECT_EQ(encodeLauncherConfig({"otc"}), R"({"client":"otc"})");
    EXPECT_EQ(encodeLauncherConfig({""}), R"({"client":""})");
    EXPECT_EQ(encodeLauncherConfig({"a<b> & \"c\""}), R"({"client":"a\u003cb\u003e \u0026 \"c\""})");
}

// nullopt stands for content that must be refused; an empty string is a successful read that found
// no client.
struct ConfigCase {
    const char* name;
    std::string input;
    std::optional<std::string> client;  // nullopt: fails
};

// A null document and an empty object both read with an empty client, but empty content is an
// error. The value itself is not trimmed or lower-cased, as " OTC " shows; only the key may be in
// any case. Anything but white space after the value makes the whole content fail.
const ConfigCase kConfigCases[] = {
    {"compact", R"({"client":"otc"})", "otc"},
    {"upper-case key", R"({"Client":"otc"})", "otc"},
    {"white space around", " \n{ \"client\" : \"cip\" }\r\n", "cip"},
    {"other keys", R"({"theme":"dark","client":"otc","window":{"x":1}})", "otc"},
    {"value kept as is", R"({"client":" OTC "})", " OTC "},
    {"null", "null", ""},
    {"empty object", "{}", ""},
    {"empty content", "", std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF{\"client\":\"otc\"}", std::nullopt},
    {"malformed", R"({"client":"otc")", std::nullopt},
    {"trailing bytes", R"({"client":"otc"}x)", std::nullopt},
    {"client as integer", R"({"client":1})", std::nullopt},
    {"list", R"([{"client":"otc"}])", std::nullopt},
};

TEST(LauncherConfigDocument, ReadsByTheWholeContentRule) {
    for (const ConfigCase& c : kConfigCases) {
        const auto config = parseLauncherConfig(c.input);
        if (!c.client) {
            EXPECT_FALSE(config.ok()) << c.name;
            // A refused input has no client to compare, so the loop moves on to the next row.
            continue;
        }
        // ASSERT ends the whole test at the first row wrongly refused, leaving later rows
        // unchecked; going on would read a client from an error result.
        ASSERT_TRUE(config.ok()) << c.name << ": " << config.error().message;
        EXPECT_EQ(config->Client, *c.client) << c.name;
    }
}

}  // namespace
