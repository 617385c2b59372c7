// Numbers no double can hold: skipped under keys that match no field, still
// refused where a field expects text or an integer.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "record_printing.h"
#include "documents/documents.h"

using namespace quivex::documents;

namespace {

// Four hundred nines come to about 1e400, past the largest double of about 1.8e308 and past 64-bit
// integers too. The table below reuses the digits with a sign, a fraction and an exponent.
const std::string kHugeDigits(400, '9');

// Valid JSON numbers beyond the range of a double, or below its precision.
const std::string kOutOfRangeNumbers[] = {
    "1e400",
    "-1e400",
    "1E+400",
    "-1e-400",
    "1e-400",
    "123.456e789",
    "1e99999999999999999999",
    "0.5e-99999999999999999999",
    kHugeDigits,
    "-" + kHugeDigits,
    kHugeDigits + ".5",
    "0." + kHugeDigits + "e400",
    "18446744073709551616",
};

// Each document with `number` under a key that matches no field, at the top
// level and nested, and whether it still reads with its known fields.
struct Document {
    const char* name;
    // Splices the number into the JSON as raw text, so the parser meets the literal exactly as
    // spelt and not a value that has already been through a double.
    std::function<std::string(const std::string&)> withUnknownKey;
    // Checks the known fields as well as the success of the parse, because a skip that ends too
    // early or too late could damage what follows the number.
    std::function<bool(const std::string&)> readsWithKnownFields;
    // A value under one of the document's known keys.
    std::function<std::string(const std::string&)> withKnownKey;
    // Raw JSON that suits the known key, so a text carries its own quotes: the launcher row holds
    // the three characters "t", quotes included.
    std::string fittingValue;
    std::function<bool(const std::string&)> reads;
};

// The templates put different bytes after the number. With 1e400 the first row gives
// {"build":1e400,"version":"2","x":[1e400,{"y":1e400}]}, where a comma or a closing brace has to
// end it.
const Document kDocuments[] = {
    {"version document",
     [](const std::string& n) { return R"({"build":)" + n + R"(,"version":"2","x":[)" + n + R"(,{"y":)" + n + "}]}"; },
     [](const std::string& doc) {
         // The version stands after the first number, so it is found only if reading resumes at
         // the right place.
         const auto info = parseVersionInfo(doc);
         return info.ok() && info->Version == "2";
     },
     [](const std::string& n) { return R"({"version":"2","size":)" + n + "}"; },
     "12",
     [](const std::string& doc) { return parseVersionInfo(doc).ok(); }},
    {"launcher document",
     [](const std::string& n) { return R"({"hash":"h","x":)" + n + R"(,"size":7})"; },
     [](const std::string& doc) {
         // Compares the whole record: the version is missing from the document and has to stay
         // empty.
         const auto info = parseLauncherInfo(doc);
         return info.ok() && *info == LauncherInfo{"", "h", 7};
     },
     [](const std::string& n) { return R"({"hash":)" + n + "}"; },
     R"("t")",
     [](const std::string& doc) { return parseLauncherInfo(doc).ok(); }},
    {"manifest entry",
     [](const std::string& n) { return R"([{"path":"a","mtime":)" + n + R"(,"size":1},{"path":"b","z":[)" + n + "]}]"; },
     [](const std::string& doc) {
         // The second entry has no size, so it must read as 0 and take nothing from the skipped
         // number in its list.
         const auto manifest = parseManifest(doc);
         return manifest.ok() && manifest->Entries == std::vector<ManifestEntry>{{"a", 1, ""}, {"b", 0, ""}};
     },
     [](const std::string& n) { return R"([{"path":"a","size":)" + n + "}]"; },
     "12",
     [](const std::string& doc) { return parseManifest(doc).ok(); }},
    {"manifest object form",
     [](const std::string& n) { return R"({"generated":)" + n + R"(,"files":["a"]})"; },
     [](const std::string& doc) {
         const auto manifest = parseManifest(doc);
         return manifest.ok() && manifest->Files == std::vector<std::string>{"a"};
     },
     [](const std::string& n) { return R"({"files":["a",)" + n + "]}"; },
     R"("b")",
     [](const std::string& doc) { return parseManifest(doc).ok(); }},
    {"launcher configuration",
     [](const std::string& n) { return R"({"volume":)" + n + R"(,"client":"otc"})"; },
     [](const std::string& doc) {
         const auto config = parseLauncherConfig(doc);
         return config.ok() && config->Client == "otc";
     },
     [](const std::string& n) { return R"({"client":)" + n + "}"; },
     R"("t")",
     [](const std::string& doc) { return parseLauncherConfig(doc).ok(); }},
};

TEST(OutOfRangeNumbers, AreSkippedUnderUnknownKeys) {
    for (const Document& document : kDocuments) {
        for (const std::string& number : kOutOfRangeNumbers) {
            // EXPECT lets the loops go on, so one run reports each failing pair. The message cuts
            // the number to 40 characters because some have over 400.
            EXPECT_TRUE(document.readsWithKnownFields(document.withUnknownKey(number)))
                << document.name << " with " << number.substr(0, 40);
        }
    }
}

TEST(OutOfRangeNumbers, FailTheDocumentUnderKnownKeys) {
    for (const Document& document : kDocuments) {
        for (const std::string& number : kOutOfRangeNumbers) {
            // The known keys expect an integer (size) or a text (hash, client, an element of
            // files). A number that does not fit there fails the whole document and is not
            // replaced by a default.
            EXPECT_FALSE(document.reads(document.withKnownKey(number)))
                << document.name << " with " << number.substr(0, 40);
        }
        // The same template with a fitting value must parse, which proves that the refusals above
        // come from the number and not from a broken template.
        EXPECT_TRUE(document.reads(document.withKnownKey(document.fittingValue))) << document.name;
    }
}

TEST(OutOfRangeNumbers, StayNumbersToTheSyntax) {
    // Only valid numbers are read as numbers; malformed ones still fail.
    for (const char* malformed : {"1e", "1.e400", "-", "01e400", "1e400.5", "+1e400", ".1e400", "1e4OO"}) {
        // The malformed number sits inside the object, since bytes after the first complete value
        // would be ignored in a version document.
        EXPECT_FALSE(parseVersionInfo(std::string(R"({"x":)") + malformed + R"(,"version":"1"})").ok()) << malformed;
        EXPECT_FALSE(parseLauncherConfig(std::string(R"({"x":)") + malformed + "}").ok()) << malformed;
    }
    // Digits inside texts are not numbers.
    const auto info = parseVersionInfo(R"({"changelog":"1e400 )" + kHugeDigits + R"(","x":1e400})");
    // Stops the test on a failed parse, because the next check reads the record through info.
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->Changelog, "1e400 " + kHugeDigits);
}

}  // namespace
