#pragma once
// Runs a program built with the tests (quivex-tool, helpers) as its own
// process and collects its exit code, standard output and standard error.
// Under Wine the executables lie side by side in one folder, so a program is
// found beside the test executable there; on Linux by its build path.

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/command_line.h"
#include "platform/wide_text.h"
#else
#include <fcntl.h>
#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quivex::testing {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// `buildPath` on Linux; the file of the same name beside this test under Wine.
inline std::string builtProgram(const std::string& buildPath) {
#ifdef _WIN32
    const std::string name = buildPath.substr(buildPath.find_last_of("/\\") + 1);
    return platform::joinPath(platform::parentPath(platform::executablePath().value()), name);
#else
    return buildPath;
#endif
}

// Runs `program` with `arguments`; its output goes through files in `folder`.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& folder) {
    const std::string outPath = platform::joinPath(folder, "program.out");
    const std::string errPath = platform::joinPath(folder, "program.err");
    ProgramRun run;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto create = [&](const std::string& path) {
        return ::CreateFileW(platform::toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE outFile = create(outPath);
    HANDLE errFile = create(errPath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    std::wstring commandLine = platform::toWide(platform::windowsCommandLine(program, arguments));
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(platform::toWide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                         nullptr, nullptr, &startup, &process)) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(outFile);
    ::CloseHandle(errFile);
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
#endif
    auto out = platform::readWholeFile(outPath);
    auto err = platform::readWholeFile(errPath);
    run.out = out ? *out : "";
    run.err = err ? *err : "";
#ifdef _WIN32
    // Text-mode output ends its lines in CR LF on Windows.
    for (std::string* text : {&run.out, &run.err}) {
        for (auto at = text->find("\r\n"); at != std::string::npos; at = text->find("\r\n", at)) text->erase(at, 1);
    }
#endif
    return run;
}

}  // namespace quivex::testing
