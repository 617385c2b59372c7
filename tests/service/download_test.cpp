/*
 * Downloads files from the test server with downloadFile() and checks the bytes on disk, the error
 * returned and the progress reports. DownloadTest puts the source files into the served tree once
 * for the suite and gives each test a temporary folder for the destination. ProgressRecorder
 * supplies the callback and keeps what it was told, with times. downloadFile() returns an error or
 * nothing, so ASSERT_FALSE around a call means that the download succeeded. The path of a failure
 * matters: before a 200 answer the destination stays as it was, after it a partial file may
 * remain.
 */
#include "service/download.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.h"
#else
#include <sys/stat.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "service/service_fixture.h"
#include "support/platform_text.h"

using namespace quivex::service;
using namespace std::chrono_literals;
using quivex::platform::joinPath;
using quivex::platform::readWholeFile;
using Clock = std::chrono::steady_clock;

namespace {

// The arguments of one progress call with the times it began and ended, so that the gap between
// two reports can be measured without the callback's own duration.
struct Report {
    double fraction;
    double downloaded;
    double total;
    Clock::time_point start;
    Clock::time_point end;
};

// Records progress calls, each made to last at least `pause` if one is given. The callback holds a
// pointer to the recorder, which must therefore outlive the download; a temporary
// ProgressRecorder() in the call's arguments does, as it lives until the full expression ends.
class ProgressRecorder {
public:
    explicit ProgressRecorder(std::chrono::milliseconds pause = 0ms) : pause_(pause) {}

    ProgressCallback callback() {
        return [this](double fraction, double downloaded, double total) {
            const auto start = Clock::now();
            if (pause_ > 0ms) std::this_thread::sleep_for(pause_);
            // The second Clock::now() runs after the sleep, so the pause lies between start and
            // end of the report.
            reports.push_back({fraction, downloaded, total, start, Clock::now()});
        };
    }

    std::vector<Report> reports;

private:
    std::chrono::milliseconds pause_;
};

// Without the i / 251 term the bytes would repeat every 256, and a block lost or written twice
// could go unnoticed. With it byte 0 is 0 but byte 256 is 1.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

// A failed listing comes back as a single entry with the message, so the comparison in the test
// fails and prints the reason. Names keep the order listDirectory() gives, which the callers'
// expected lists depend on.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    auto entries = quivex::platform::listDirectory(directory);
    if (!entries) return {"cannot list: " + entries.error().message};
    for (const auto& entry : *entries) names.push_back(entry.name);
    return names;
}

}  // namespace

class DownloadTest : public quivex::testing::ServiceTest {
protected:
    // This hides the base class's static function and the framework calls only this one, so the
    // base set-up has to be called by hand, before files are added to the tree.
    static void SetUpTestSuite() {
        ServiceTest::SetUpTestSuite();
        writeTreeFile("files/small.bin", patternBytes(10000));
        writeTreeFile("files/large.bin", patternBytes(300000));
        writeTreeFile("files/empty.bin", "");
    }

    // Only builds the path. Nothing exists there until a test or a download creates it, and every
    // test gets a new folder_.
    std::string destination() const { return joinPath(folder_.path(), "Quivex-Client.zip"); }

    quivex::testing::TempDir folder_;
};

TEST_F(DownloadTest, FastTransferGivesOnlyTheFinalReport) {
    ProgressRecorder progress;
    ASSERT_FALSE(downloadFile(server().url("/files/small.bin"), destination(), progress.callback()));
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000));
    // The body is over before a first spaced report is due, so the one made at the end is the only
    // one.
    ASSERT_EQ(progress.reports.size(), 1u);
    EXPECT_EQ(progress.reports[0].fraction, 1.0);
    EXPECT_EQ(progress.reports[0].downloaded, 10000.0);
    EXPECT_EQ(progress.reports[0].total, 10000.0);

#ifdef _WIN32
    // Only the owner-write bit counts on Windows: 0666 leaves the file writable.
    EXPECT_FALSE(::GetFileAttributesW(quivex::platform::toWide(destination()).c_str()) & FILE_ATTRIBUTE_READONLY);
#else
    struct stat st {};
    ASSERT_EQ(::stat(destination().c_str(), &st), 0);
    // The mask can be read only by setting it, so it is put to 0 and restored at once. With a mask
    // of 022 the expected mode is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
#endif
}

TEST_F(DownloadTest, ReportsAreSpacedFromTheEndOfThePreviousOne) {
    // A slow callback: the spacing still counts from the end of each report.
    ProgressRecorder progress(60ms);
    ASSERT_FALSE(
        downloadFile(server().url("/trickle/1.5/files/large.bin"), destination(), progress.callback()));
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(300000));

    const auto& reports = progress.reports;
    // Three reports are the least that give one strictly checked pair: the last pair is held to
    // weaker rules below.
    ASSERT_GE(reports.size(), 3u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].total, 300000.0);
        EXPECT_DOUBLE_EQ(reports[i].fraction, reports[i].downloaded / 300000.0);
        EXPECT_LE(reports[i].downloaded, reports[i + 1].downloaded);
        // Leaves out the pair that ends in the final report. That one comes when the transfer
        // ends, so it may follow sooner and may repeat the byte count of the report before it.
        if (i + 2 < reports.size()) {
            EXPECT_LT(reports[i].downloaded, reports[i + 1].downloaded);
            // Measured from the end of one call to the start of the next. Spacing counted from
            // start to start would come out 60 ms shorter here.
            EXPECT_GT(reports[i + 1].start - reports[i].end, 150ms) << "report " << i + 1;
        }
    }
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_EQ(reports.back().downloaded, 300000.0);
    EXPECT_EQ(reports.back().total, 300000.0);
}

TEST_F(DownloadTest, WithoutAnnouncedLengthTotalIsMinusOneAndFractionZero) {
    // Chunked and compressed answers are treated alike: no total is known, so the fraction stays 0
    // even in the last report.
    for (const char* prefix : {"/chunked/trickle/1", "/gzip/trickle/1", "/gzip"}) {
        ProgressRecorder progress;
        ASSERT_FALSE(downloadFile(server().url(std::string(prefix) + "/files/large.bin"), destination(),
                                  progress.callback()))
            << prefix;
        EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(300000)) << prefix;
        ASSERT_FALSE(progress.reports.empty());
        double previous = 0;
        for (const Report& report : progress.reports) {
            EXPECT_EQ(report.fraction, 0.0) << prefix;
            EXPECT_EQ(report.total, -1.0) << prefix;
            EXPECT_GE(report.downloaded, previous) << prefix;
            previous = report.downloaded;
        }
        // The count is of decoded bytes: it ends at the file's 300000 also when fewer travelled as
        // gzip.
        EXPECT_EQ(progress.reports.back().downloaded, 300000.0) << prefix;
    }
}

TEST_F(DownloadTest, EmptyBodyGivesOneReportAndAnEmptyFile) {
    // Old content has to be there first, to show that a download without a single body byte still
    // empties the file.
    ASSERT_FALSE(quivex::platform::writeWholeFile(destination(), "left over from before", 0644));
    ProgressRecorder progress;
    ASSERT_FALSE(downloadFile(server().url("/files/empty.bin"), destination(), progress.callback()));
    EXPECT_EQ(readWholeFile(destination()).value(), "");
    ASSERT_EQ(progress.reports.size(), 1u);
    // A total of 0 gives the fraction 0 and not 1, although the download is complete; a caller
    // cannot wait for 1.0 as the sign of the end.
    EXPECT_EQ(progress.reports[0].fraction, 0.0);
    EXPECT_EQ(progress.reports[0].downloaded, 0.0);
    EXPECT_EQ(progress.reports[0].total, 0.0);
}

TEST_F(DownloadTest, ExistingDestinationIsTruncated) {
    // The old file is 50004 bytes long. Overwriting without truncation would leave 40004 of them
    // behind the new 10000.
    ASSERT_FALSE(quivex::platform::writeWholeFile(destination(), patternBytes(50000) + "tail", 0644));
    ProgressRecorder progress;
    ASSERT_FALSE(downloadFile(server().url("/files/small.bin"), destination(), progress.callback()));
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000));
}

TEST_F(DownloadTest, OnlyStatus200IsAccepted) {
    const std::string existing = joinPath(folder_.path(), "existing.zip");
    // 204 and 206 are refused although they are success codes: a file made from them would be
    // empty or only a piece.
    for (int status : {204, 206, 304, 404, 500}) {
        const std::string url = server().url("/status/" + std::to_string(status) + "/files/small.bin");
        ProgressRecorder progress;
        auto error = downloadFile(url, destination(), progress.callback());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, "HTTP " + std::to_string(status));
        EXPECT_TRUE(progress.reports.empty());
        EXPECT_TRUE(quivex::platform::fileStatus(destination()).error().isNotFound()) << status;

        ASSERT_FALSE(quivex::platform::writeWholeFile(existing, "previous package", 0644));
        error = downloadFile(url, existing, progress.callback());
        ASSERT_TRUE(error);
        // The old file survives because the status is judged before the destination is opened for
        // writing.
        EXPECT_EQ(readWholeFile(existing).value(), "previous package") << status;
    }
    auto missing =
        downloadFile(server().url("/files/absent.bin"), destination(), ProgressRecorder().callback());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message, "HTTP 404");
}

TEST_F(DownloadTest, FollowsRedirectsToOtherHostsAndPorts) {
    // Nine redirects are the most that are followed; FailuresTouchNothingButTheDestination has the
    // tenth fail.
    for (const char* prefix : {"/redirect-localhost", "/redirect-http", "/redirect/9"}) {
        ProgressRecorder progress;
        auto error = downloadFile(server().url(std::string(prefix) + "/files/small.bin"), destination(),
                                  progress.callback());
        ASSERT_FALSE(error) << prefix << ": " << error->message;
        EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000)) << prefix;
        ASSERT_EQ(progress.reports.size(), 1u) << prefix;
        EXPECT_EQ(progress.reports[0].total, 10000.0) << prefix;
    }
}

TEST_F(DownloadTest, BodyCutShortIsAnErrorAndLeavesThePartialFile) {
    ProgressRecorder progress;
    auto error =
        downloadFile(server().url("/truncate/4000/files/small.bin"), destination(), progress.callback());
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message.empty());
    // The 4000 bytes that arrived stay on disk, so the returned error, not the presence of the
    // file, tells whether the download is whole. No final report is made either.
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000).substr(0, 4000));
    EXPECT_TRUE(progress.reports.empty());
}

TEST_F(DownloadTest, GivesUpWhenNoDataArrivesForTheStallLimit) {
    const DownloadOptions twoSeconds{2s};
    auto error = downloadFile(server().url("/stall/30/files/small.bin"), destination(),
                              ProgressRecorder().callback(), twoSeconds);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "nenhum dado recebido em 2 segundos");
    // The server sends the first half, 5000 of 10000 bytes, before it falls silent, and that half
    // stays in the file.
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000).substr(0, 5000));

    // Silence before the answer counts too; the destination is not created.
    const std::string other = joinPath(folder_.path(), "other.zip");
    error = downloadFile(server().url("/delay/30/files/small.bin"), other, ProgressRecorder().callback(),
                         twoSeconds);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "nenhum dado recebido em 2 segundos");
    EXPECT_TRUE(quivex::platform::fileStatus(other).error().isNotFound());

    // A shorter pause is no reason to give up, and the default limit is a minute.
    EXPECT_FALSE(downloadFile(server().url("/stall/0.5/files/small.bin"), destination(),
                              ProgressRecorder().callback(), twoSeconds));
    // The half file left by the first attempt is rewritten from its start, not continued.
    EXPECT_EQ(readWholeFile(destination()).value(), patternBytes(10000));
    EXPECT_EQ(DownloadOptions{}.stallLimit, 60s);
}

TEST_F(DownloadTest, FailuresTouchNothingButTheDestination) {
    ASSERT_FALSE(quivex::platform::writeWholeFile(joinPath(folder_.path(), "keep.txt"), "keep", 0644));
    // Each of these fails before a 200 answer is accepted: too many redirects, a redirect or
    // certificate that is refused, no connection, or another status. So the destination must not
    // appear.
    const std::vector<std::string> failing = {
        server().url("/redirect/10/files/small.bin"), server().url("/redirect-scheme/file/files/small.bin"),
        server().wrongHostUrl("/files/small.bin"),    server().selfSignedUrl("/files/small.bin"),
        "https://127.0.0.1:9/files/small.bin",        server().url("/status/404/files/small.bin"),
    };
    for (const std::string& url : failing) {
        EXPECT_TRUE(downloadFile(url, destination(), ProgressRecorder().callback())) << url;
        EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{"keep.txt"}) << url;
    }
    // Here the 200 answer has come and the body then breaks off, so the partial file is expected
    // beside keep.txt.
    EXPECT_TRUE(downloadFile(server().url("/truncate/10/files/small.bin"), destination(),
                             ProgressRecorder().callback()));
    EXPECT_EQ(namesIn(folder_.path()), (std::vector<std::string>{"Quivex-Client.zip", "keep.txt"}));

    // The folder "absent" is not created for the caller; the download fails with the not-found
    // error instead.
    auto error = downloadFile(server().url("/files/small.bin"), joinPath(folder_.path(), "absent/dest.zip"),
                              ProgressRecorder().callback());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isNotFound());
    // The platform's description alone: a path in front would push it past the status line's cut.
    EXPECT_EQ(error->message, quivex::testing::pathNotFoundText());
    EXPECT_EQ(readWholeFile(joinPath(folder_.path(), "keep.txt")).value(), "keep");
}
