/*
 * Checks that a package download picks up where an earlier one broke off, but only if the server
 * still serves the same file at the same address. Each test downloads into a temporary folder, and
 * most then overwrite the local bytes with 'x' through markLocalBytes and download again. The x's
 * that survive show which bytes were kept, and the rest were fetched. The progress reports of the
 * latest download are collected alongside.
 */
#include "service/resumable_download.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/files.h"
#include "service/service_fixture.h"

namespace quivex::testing {
namespace {

constexpr std::size_t kFileSize = 300000;
constexpr std::size_t kCut = 120000;

// The same bytes on each call; i / 251 shifts the pattern so that distant blocks differ.
std::string fileBytes() {
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < kFileSize; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

struct Report {
    double fraction;
    double downloaded;
    double total;
};

class ResumableDownload : public ServiceTest {
protected:
    static void SetUpTestSuite() {
        ServiceTest::SetUpTestSuite();
        writeTreeFile("files/package.zip", fileBytes());
    }

    std::string destination() const { return platform::joinPath(folder_.path(), "Quivex-Client.zip"); }

    // Returns an error or nothing, so a value means failure. The reports are cleared first and
    // belong to the latest call only.
    MaybeError download(const std::string& url) {
        reports_.clear();
        return service::downloadPackage(url, destination(),
                                        [this](double fraction, double downloaded, double total) {
                                            reports_.push_back({fraction, downloaded, total});
                                        });
    }

    // Overwrites what is on disk with bytes of the same length, so that the
    // result shows whether they were fetched again.
    void markLocalBytes() {
        const auto size = platform::fileStatus(destination())->size;
        // Touches only the package and its .tmp file, so whatever the download recorded about the
        // package stays valid for the next call.
        ASSERT_FALSE(platform::writeWholeFile(destination() + ".tmp", std::string(size, 'x'), 0644));
        ASSERT_FALSE(platform::renameReplacing(destination() + ".tmp", destination()));
    }

    std::string onDisk() const { return platform::readWholeFile(destination()).value(); }

    TempDir folder_;
    std::vector<Report> reports_;
};

TEST_F(ResumableDownload, ContinuesACutDownloadOnlyWhileTheServerServesTheSameFile) {
    const std::string whole = fileBytes();
    // The outcome of a true continuation: 120000 x's kept from disk, then the 180000 bytes from
    // kCut on.
    const std::string resumed = std::string(kCut, 'x') + whole.substr(kCut);
    struct Case {
        const char* name;
        const char* modes;  // in front of the cut
        std::string expected;
    } cases[] = {
        {"same file, ETag", "", resumed},
        {"same file, Last-Modified", "/no-etag", resumed},
        {"file replaced since", "/changing/1", whole},
        {"server ignores ranges", "/no-ranges", whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both downloads of a case use this one address, since a partial file from another address
        // is not continued. The server cuts only the first transfer.
        const std::string url =
            server().url(std::string(c.modes) + "/cut-once/" + std::to_string(kCut) + "/files/package.zip");
        (void)platform::removeFile(destination());
        // The cut is reported as an error, but the bytes received so far stay on disk for the next
        // call.
        EXPECT_TRUE(download(url).has_value());
        ASSERT_EQ(platform::fileStatus(destination())->size, kCut);
        markLocalBytes();

        EXPECT_FALSE(download(url));
        EXPECT_EQ(onDisk(), c.expected);
        ASSERT_FALSE(reports_.empty());
        EXPECT_EQ(reports_.back().fraction, 1.0);
        // Progress counts the whole file, including bytes already on disk: 300000 after a
        // continuation, not 180000.
        EXPECT_EQ(reports_.back().downloaded, static_cast<double>(kFileSize));
        EXPECT_EQ(reports_.back().total, static_cast<double>(kFileSize));
    }
}

TEST_F(ResumableDownload, CompletePackageStillServedIsNotFetchedAgain) {
    const std::string url = server().url("/files/package.zip");
    ASSERT_FALSE(download(url));
    markLocalBytes();
    ASSERT_FALSE(download(url));
    // Still nothing but x's, so no byte was fetched again. The single report goes straight to
    // complete.
    EXPECT_EQ(onDisk(), std::string(kFileSize, 'x'));
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].fraction, 1.0);
    EXPECT_EQ(reports_[0].downloaded, static_cast<double>(kFileSize));

    // Once the package and its record are gone, everything comes again.
    service::removePackage(destination());
    ASSERT_FALSE(download(url));
    EXPECT_EQ(onDisk(), fileBytes());
}

TEST_F(ResumableDownload, PartialFileFromAnotherAddressStartsOver) {
    // Leaves 1000 bytes on disk. The second address serves the same file, but the differing URL
    // alone is enough to discard them.
    ASSERT_TRUE(download(server().url("/cut-once/1000/files/package.zip")).has_value());
    markLocalBytes();
    ASSERT_FALSE(download(server().url("/files/package.zip")));
    EXPECT_EQ(onDisk(), fileBytes());
}

TEST_F(ResumableDownload, ErrorsAreThoseOfTheDownload) {
    EXPECT_EQ(download(server().url("/files/missing.zip"))->message, "HTTP 404");
    // The body of the 404 answer must not be left behind as if it were a package.
    EXPECT_FALSE(platform::fileStatus(destination()).ok());
}

}  // namespace
}  // namespace quivex::testing
