// The version and launcher documents: the common reading rules and the
// stream rule (first value only).

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "record_printing.h"
#include "documents/documents.h"

using namespace quivex::documents;
using namespace std::string_literals;

namespace {

// Sets one field and leaves the others at their defaults, so comparing with the result also proves
// that nothing else was filled in.
VersionInfo version(std::string v) {
    VersionInfo info;
    info.Version = std::move(v);
    return info;
}

VersionInfo sized(std::int64_t size) {
    VersionInfo info;
    info.Size = size;
    return info;
}

VersionInfo changelog(std::string text) {
    VersionInfo info;
    info.Changelog = std::move(text);
    return info;
}

// One input with the record it must give, or with none if it has to be refused.
struct VersionCase {
    const char* name;
    std::string input;
    std::optional<VersionInfo> expected;  // nullopt: the document fails
};

// The seventh field, the manifest's digest, is left out and so stays empty, as it is absent from
// kFullJson.
const VersionInfo kFull{"1.4.2", "Quivex-Client.zip", 1048576, "https://127.0.0.1:8443/c.zip", "Novidades",
                        "ab12"};
const std::string kFullJson =
    R"({"version":"1.4.2","file":"Quivex-Client.zip","size":1048576,"url":"https://127.0.0.1:8443/c.zip",)"
    R"("changelog":"Novidades","zip_sha256":"ab12"})";

// The rows that must read come first, those that must fail after the blank line. Inputs with a NUL
// byte carry the s suffix, because a string built from a plain literal would end at the first NUL.
// The size limits are those of int64: 9223372036854775807 is read and 9223372036854775808 fails.
// The smallest size is written INT64_MIN since its digits without the sign do not fit the type. C5
// BF is the long s, U+017F, which matches s when letter case is ignored.
const VersionCase kVersionCases[] = {
    {"every field", kFullJson, kFull},
    {"the manifest's digest", R"({"version":"1","Manifest_SHA256":"cd34"})",
     VersionInfo{"1", "", 0, "", "", "", "cd34"}},
    {"the manifest's digest must be text", R"({"version":"1","manifest_sha256":5})", std::nullopt},
    {"keys in any letter case", R"({"VERSION":"1","Zip_SHA256":"h","Url":"u"})",
     VersionInfo{"1", "", 0, "u", "", "h"}},
    {"escaped key", R"({"\u0076ersion":"1"})", version("1")},
    {"long s folds onto s", "{\"ver\xC5\xBFion\":\"1\"}", version("1")},
    {"other non-ASCII key", "{\"v\xC3\xA9rsion\":\"1\"}", VersionInfo{}},
    {"later value wins", R"({"version":"1","Version":"2"})", version("2")},
    {"later null empties the field", R"({"version":"1","version":null})", VersionInfo{}},
    {"null fields", R"({"version":null,"size":null,"url":null})", VersionInfo{}},
    {"missing keys", "{}", VersionInfo{}},
    {"error object from the server", R"({"error":"not found","code":404,"detail":{"a":[1.5,true]}})",
     VersionInfo{}},
    {"unknown keys hold anything", R"({"x":[[{"y":[1e5,-2.5,true,false,null,"s"]}]],"version":"1","z":{}})",
     version("1")},
    {"unknown key after the fields", R"({"version":"1","extra":{"size":"text"}})", version("1")},
    {"literal null", "null", VersionInfo{}},
    {"texts are not trimmed", R"({"version":"  1.0\n"})", version("  1.0\n")},
    {"escapes decoded", R"({"changelog":"a\"b\\c\/d\n\u00e9\ud83d\ude00"})",
     changelog("a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80")},
    {"Windows-1252 changelog", "{\"changelog\":\"Corre\xE7\xF5\x65s\",\"version\":\"2\"}",
     VersionInfo{"2", "", 0, "",
                 "Corre\xEF\xBF\xBD\xEF\xBF\xBD"
                 "es",
                 ""}},
    {"truncated UTF-8 sequence", "{\"changelog\":\"a\xE2\x82\"}", changelog("a\xEF\xBF\xBD\xEF\xBF\xBD")},
    {"unpaired surrogate escapes", R"({"changelog":"\ud800 \udc00 \\ud800"})",
     changelog("\xEF\xBF\xBD \xEF\xBF\xBD \\ud800")},
    {"leading white space", " \t\r\n" + kFullJson, kFull},
    {"followed by garbage", kFullJson + " <html>", kFull},
    {"followed by a second value", R"({"version":"1"}{"version":"2"})", version("1")},
    {"null followed by anything", "nullx", VersionInfo{}},
    {"NUL after the value", "{\"version\":\"1\"}\0\0"s, version("1")},
    {"largest size", R"({"size":9223372036854775807})", sized(9223372036854775807)},
    {"negative size", R"({"size":-42})", sized(-42)},
    {"smallest size", R"({"size":-9223372036854775808})", sized(INT64_MIN)},

    {"empty body", "", std::nullopt},
    {"only white space", " \n", std::nullopt},
    {"byte-order mark", "\xEF\xBB\xBF" + kFullJson, std::nullopt},
    {"other byte before the value", "x" + kFullJson, std::nullopt},
    {"NUL before the value", "\0"s + kFullJson, std::nullopt},
    {"NUL inside the value", "{\"version\":\0\"1\"}"s, std::nullopt},
    {"truncated object", R"({"version":"1")", std::nullopt},
    {"truncated text", R"({"version":"1)", std::nullopt},
    {"truncated literal", "nul", std::nullopt},
    {"misspelt literal", "nulL", std::nullopt},
    {"list", R"([{"version":"1"}])", std::nullopt},
    {"text", R"("1.0")", std::nullopt},
    {"number", "42", std::nullopt},
    {"boolean", "true", std::nullopt},
    {"syntax error inside", R"({"version" "1"})", std::nullopt},
    {"trailing comma", R"({"version":"1",})", std::nullopt},
    {"comment", R"({/* c */"version":"1"})", std::nullopt},
    {"raw control character in text", "{\"version\":\"a\tb\"}", std::nullopt},
    {"size as text", R"({"size":"1024"})", std::nullopt},
    {"size with fraction", R"({"size":1024.0})", std::nullopt},
    {"size with exponent", R"({"size":1e3})", std::nullopt},
    {"size above int64", R"({"size":9223372036854775808})", std::nullopt},
    {"size below int64", R"({"size":-9223372036854775809})", std::nullopt},
    {"size as boolean", R"({"size":true})", std::nullopt},
    {"size as list", R"({"size":[1]})", std::nullopt},
    {"version as integer", R"({"version":5})", std::nullopt},
    {"version as object", R"({"version":{}})", std::nullopt},
    {"version as list", R"({"version":["1"]})", std::nullopt},
    {"wrong type although a later value is right", R"({"size":"1","size":1})", std::nullopt},
    {"wrong type in a field no one uses", R"({"version":"1","file":7})", std::nullopt},
};

// GoogleTest finds this by its name and argument type, and then shows a row by its title and not
// by its raw bytes.
void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class VersionDocument : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionDocument, ReadsByTheStreamRule) {
    const VersionCase& c = GetParam();
    const auto result = parseVersionInfo(c.input);
    // Without an expected record the input must be refused. The message shows what was read
    // instead, and the return keeps the checks below from using a missing value.
    if (!c.expected) {
        EXPECT_FALSE(result.ok()) << "accepted as " << encodeVersionInfo(result.value());
        return;
    }
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), *c.expected);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "the manifest's
// digest" becomes the_manifest_s_digest. They must also be unique: two titles that differ only in
// punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Cases, VersionDocument, ::testing::ValuesIn(kVersionCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // isalnum is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

TEST(LauncherDocument, ReadsItsThreeFields) {
    // Mixes letter cases, an unknown key and text after the object, so the rules shown for version
    // documents are checked here too.
    const auto info = parseLauncherInfo(R"({"Version":"1.4.5","HASH":"9f86","size":5242880,"notes":[1]} x)");
    ASSERT_TRUE(info.ok()) << info.error().message;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ(info.value(), (LauncherInfo{"1.4.5", "9f86", 5242880}));
    EXPECT_EQ(parseLauncherInfo("null").value(), LauncherInfo{});
    EXPECT_FALSE(parseLauncherInfo(R"({"hash":"9f86","size":"5242880"})").ok());
    EXPECT_FALSE(parseLauncherInfo(R"({"hash":64})").ok());
    EXPECT_FALSE(parseLauncherInfo("").ok());
}

TEST(HostileDocuments, DeepNestingFailsOrIsSkippedWithoutRecursion) {
    // Deep enough that a reader calling itself once per level would need 100000 nested calls and
    // could run out of stack.
    const std::size_t depth = 100000;
    const std::string open(depth, '['), close(depth, ']');
    EXPECT_FALSE(parseVersionInfo(open).ok());
    EXPECT_FALSE(parseVersionInfo(open + close).ok());
    // Here the nesting is under an unknown key, so it is being skipped when the input ends with
    // its lists still open.
    EXPECT_FALSE(parseVersionInfo(R"({"x":)" + open).ok());
    EXPECT_FALSE(parseManifest(open).ok());
    EXPECT_FALSE(parseManifest(open + close).ok());

    // The same depth, properly closed, is valid JSON: it has to be skipped and the field after it
    // still read.
    const auto skipped = parseVersionInfo(R"({"x":)" + open + close + R"(,"version":"1"})");
    ASSERT_TRUE(skipped.ok()) << skipped.error().message;
    EXPECT_EQ(skipped.value(), version("1"));

    // Builds {"a":{"a":...1...}}, so that nested objects are covered as well as lists.
    std::string objects;
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    objects += '1';
    objects.append(depth, '}');
    EXPECT_EQ(parseLauncherInfo(R"({"x":)" + objects + R"(,"hash":"h"})").value(),
              (LauncherInfo{"", "h", 0}));
}

TEST(HostileDocuments, HugeTextsAreReadWhole) {
    // 4 << 20 is 4194304 bytes, or 4 MiB.
    std::string huge(4 << 20, 'a');
    huge[1000] = '\xFF';
    const auto info = parseVersionInfo(R"({"changelog":")" + huge + R"("})");
    ASSERT_TRUE(info.ok()) << info.error().message;
    // The one invalid byte is replaced by the three bytes of U+FFFD, which adds 2: 4194304 becomes
    // 4194306.
    EXPECT_EQ(info->Changelog.size(), huge.size() + 2);
    // Five bytes from position 999: the a before the replaced byte, the three replacement bytes
    // and the a after them.
    EXPECT_EQ(info->Changelog.substr(999, 5),
              "a\xEF\xBF\xBD"
              "a");

    // Without the closing quote the whole text is scanned and the document still fails.
    EXPECT_FALSE(parseVersionInfo(R"({"changelog":")" + huge).ok());
    EXPECT_FALSE(parseVersionInfo(R"({"size":)" + std::string(100000, '9') + "}").ok());
}

TEST(HostileDocuments, LongNumbersAreReadInOnePass) {
    // 1 << 20 is 1048576 digits. A reader that started over at each digit would need time growing
    // with the square of that.
    const std::string digits(1 << 20, '7');
    // The long run serves as a whole number, then as the integer part and the exponent of another,
    // so each part of a number is covered.
    const auto skipped = parseVersionInfo(R"({"x":)" + digits + R"(,"y":-)" + digits + ".5e" + digits +
                                          R"(,"version":"1"})");
    ASSERT_TRUE(skipped.ok()) << skipped.error().message;
    EXPECT_EQ(skipped.value(), version("1"));
    // Malformed at the very end: each digit could start a number of its own.
    EXPECT_FALSE(parseVersionInfo(R"({"x":)" + digits + ".}").ok());
    // Ends right after the e, with neither an exponent nor a closing brace.
    EXPECT_FALSE(parseManifest(R"({"x":)" + digits + "e").ok());
}

}  // namespace
