// The order publish puts release versions in to catch a downgrade.
#include "tool/version_order.h"

#include <gtest/gtest.h>

namespace {

using quivex::tool::compareVersions;
using quivex::tool::isPublishableVersion;

TEST(VersionOrder, NumbersAsNumbersTheRestByteByByte) {
    // Each pair is in ascending order. As plain text "1.10" would sort before "1.9", but as
    // numbers 10 follows 9; likewise "010" counts as 10 and so follows 9.
    const struct {
        const char* older;
        const char* newer;
    } cases[] = {
        {"0.9.0", "1.1.0"},   {"1.9", "1.10"},           {"1.0", "1.0.1"},       {"1.0.0-rc1", "1.0.0-rc2"},
        {"2.0.0", "10.0.0"},  {"1.2.3", "1.2.4+build"},  {"1.0.9", "1.0.010"},   {"00000000000000000000001", "2"},
        {"2026.1", "2026.12"}, {"alpha", "beta"},
    };
    for (const auto& c : cases) {
        EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
        // Swapping the arguments must flip the sign, or the answer would depend on which version
        // is passed first.
        EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
    }
    EXPECT_EQ(compareVersions("1.2.3", "1.2.3"), 0);
    // Leading zeros carry no weight, so two different strings can compare as equal.
    EXPECT_EQ(compareVersions("1.02", "1.2"), 0);
}

TEST(VersionOrder, OnlyVersionsThatCanNameAFile) {
    for (const char* good : {"1.0.0", "2026.12.17-hotfix_2", "1.0+build.5"}) EXPECT_TRUE(isPublishableVersion(good)) << good;
    for (const char* bad : {"", "1.0/../x", "1.0 beta", "v1\\2", "1.0\n", "ção"}) {
        EXPECT_FALSE(isPublishableVersion(bad)) << bad;
    }
    // Digits are allowed characters, so only the length of 65 can cause this refusal.
    EXPECT_FALSE(isPublishableVersion(std::string(65, '1')));
}

}  // namespace
