#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/volume.h"
#include "support/temp_dir.h"

using namespace quivex::platform;

// Writers on several threads add enough for several background runs while
// others still add: every file ends written and the batch ends without error.
TEST(FlushBatch, FilesAddedFromSeveralThreadsWhileRunsGoOn) {
    quivex::testing::TempDir dir;
    const std::string bytes(4096, 'q');
    FlushBatch batch(dir.path());
    {
        std::vector<std::jthread> writers;
        for (int writer = 0; writer < 3; ++writer) {
            writers.emplace_back([&, writer] {
                for (int i = 0; i < 6; ++i) {
                    const std::string name = std::to_string(writer) + "-" + std::to_string(i);
                    auto file = File::open(joinPath(dir.path(), name), OpenMode::writeCreateTruncate);
                    ASSERT_TRUE(file.ok()) << name;
                    ASSERT_FALSE(file.value().writeAll(bytes.data(), bytes.size()));
                    // Counted as large files, so that runs are asked for while writers go on.
                    EXPECT_FALSE(batch.add(file.value(), kFlushBatchRun / 2)) << name;
                }
            });
        }
    }
    EXPECT_FALSE(batch.finish());
    EXPECT_EQ(listDirectory(dir.path()).value().size(), 18u);
    EXPECT_EQ(readWholeFile(joinPath(dir.path(), "2-5")).value(), bytes);
}

// Only a change time that no plain write of the last-write time reaches lets the known digests vouch.
TEST(KeepsChangeTime, OnlyNtfsAndRefsKeepOne) {
    for (const char* name : {"NTFS", "ReFS"}) EXPECT_TRUE(fileSystemKeepsChangeTime(name)) << name;
    for (const char* name : {"FAT", "FAT32", "exFAT", "UDF", "ntfs", ""})
        EXPECT_FALSE(fileSystemKeepsChangeTime(name)) << name;
    // The test's own folder: ext4 and the like on Linux, NTFS under Wine.
    quivex::testing::TempDir dir;
    EXPECT_TRUE(keepsChangeTime(dir.path()));
}

#ifndef _WIN32
// Linux flushes the folder's file system: a folder that never came to be is an error.
TEST(FlushBatch, FolderThatIsNotThereEndsInAnError) {
    quivex::testing::TempDir dir;
    FlushBatch batch(joinPath(dir.path(), "never-made"));
    EXPECT_TRUE(batch.finish().has_value());
}
#endif
