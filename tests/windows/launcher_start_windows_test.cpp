// The launcher itself when its window cannot open. Without a display Wine has
// no desktop to show the message box on, so the box returns at once and what
// shows here is that the launcher still ends, with its exit code.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "windows/windows_test_support.h"

using quivex::testing::ScopedEnv;
using quivex::testing::TempDir;

TEST(WindowsLauncherStart, WithoutADisplayTheLauncherEndsWithCodeOne) {
    TempDir home;
    ScopedEnv display("DISPLAY", std::nullopt);
    ScopedEnv profile("USERPROFILE", home.path());
    auto code = quivex::platform::runProcess(
        {quivex::testing::helperProgram("Quivex-Launcher"), {}, home.path(), false, true});
    ASSERT_TRUE(code.ok()) << code.error().message;
    EXPECT_EQ(*code, 1);
}
