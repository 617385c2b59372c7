/*
 * Starts children with CreateProcessW and finds programs on PATH. spawn() builds the startup
 * record, the optional null streams and the command line, then hands the open process handle to
 * its caller, who must close it. startProcess closes it at once, which leaves the child running;
 * runProcess waits on it and reads the exit code. The search tries every suffix in one directory
 * before it moves to the next.
 */
#include <windows.h>

#include <memory>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/hide_cmd_window.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wide_text.h"

namespace quivex::platform {
namespace {

// The constants on the left are used without the Windows headers; these checks stop the build if
// one differs from the system's value.
static_assert(kStartfUseShowWindow == STARTF_USESHOWWINDOW);
static_assert(kSwHide == SW_HIDE);
static_assert(kCreateNoWindow == CREATE_NO_WINDOW);

// The default argument is evaluated at the call, so the last error is read before the conversion
// to text can change it.
Error processError(DWORD code = ::GetLastError()) { return Error{windowsErrorText(code)}; }

// An inheritable handle on the null device for the child's standard streams.
HANDLE openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so a unique_ptr alone would try
// to close it.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

Result<PROCESS_INFORMATION> spawn(const ProcessSpec& spec) {
    CreationSettings settings;
    if (spec.hidden) hideCmdWindow(settings);

    STARTUPINFOEXW startup{};
    // The size covers the extended structure, as Windows requires once
    // EXTENDED_STARTUPINFO_PRESENT is set.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = settings.startupFlags;
    startup.StartupInfo.wShowWindow = settings.showWindow;
    DWORD creationFlags = settings.creationFlags | CREATE_UNICODE_ENVIRONMENT;

    // With null stdio the child inherits exactly the three NUL handles and
    // nothing else the launcher holds (sockets are inheritable by default).
    OwnedHandle nullIn, nullOut;
    std::unique_ptr<char[]> attributeBuffer;
    // The attribute list keeps a pointer to this array, not a copy, so it must live until the
    // process has been created. Output and error share one handle, hence two entries for three
    // streams.
    HANDLE inherited[2] = {};
    if (spec.nullStdio) {
        nullIn.reset(openNullDevice(GENERIC_READ));
        nullOut.reset(openNullDevice(GENERIC_WRITE));
        if (nullIn.get() == INVALID_HANDLE_VALUE || nullOut.get() == INVALID_HANDLE_VALUE) {
            return processError();
        }
        inherited[0] = nullIn.get();
        inherited[1] = nullOut.get();
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = nullIn.get();
        startup.StartupInfo.hStdOutput = nullOut.get();
        startup.StartupInfo.hStdError = nullOut.get();

        // The first call is expected to fail; it only reports how many bytes the list needs.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributeBuffer = std::make_unique<char[]>(size);
        startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.get());
        if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
            !::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                         sizeof inherited, nullptr, nullptr)) {
            return processError();
        }
        creationFlags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    const std::wstring program = toWide(spec.program);
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring commandLine = toWide(windowsCommandLine(spec.program, spec.arguments));
    const std::wstring workingDirectory = toWide(spec.workingDirectory);
    PROCESS_INFORMATION process{};
    // Handle inheritance is switched on only with null stdio, where the handle list needs it.
    const BOOL started = ::CreateProcessW(
        program.c_str(), commandLine.data(), nullptr, nullptr, spec.nullStdio, creationFlags, nullptr,
        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup.StartupInfo, &process);
    // Read before the attribute list is deleted, since that call may replace the last error.
    const DWORD code = ::GetLastError();
    if (startup.lpAttributeList) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!started) return processError(code);
    ::CloseHandle(process.hThread);
    return process;
}

// Looks at the last element only, so a dot in a folder name does not count: "tools.d\git" has no
// extension.
bool hasExtension(std::string_view name) {
    const std::string_view last = lastElement(name);
    return last.find('.') != std::string_view::npos;
}

// Splits at semicolons and drops empty items: "A;;B" gives "A" and "B".
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        const std::size_t semicolon = text.find(';');
        std::string_view item = text.substr(0, semicolon);
        text = semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
        // PATH entries may be quoted.
        if (item.size() >= 2 && item.front() == '"' && item.back() == '"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) items.emplace_back(item);
    }
    return items;
}

// "C:\bin" and "\\srv\share" pass. "C:bin" and "\bin" do not, as both depend on the current
// directory or drive.
bool isAbsoluteWindowsPath(std::string_view path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && isSeparator(path[2]);
    const bool unc = path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]);
    return drive || unc;
}

}  // namespace

MaybeError startProcess(const ProcessSpec& spec) {
    auto process = spawn(spec);
    if (!process) return process.error();
    ::CloseHandle(process->hProcess);
    return std::nullopt;
}

Result<int> runProcess(const ProcessSpec& spec) {
    auto process = spawn(spec);
    if (!process) return process.error();
    OwnedHandle handle(process->hProcess);
    if (::WaitForSingleObject(handle.get(), INFINITE) != WAIT_OBJECT_0) return processError();
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(handle.get(), &exitCode)) return processError();
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
    return static_cast<int>(exitCode);
}

std::string findProgramOnPath(const std::string& name) {
    std::vector<std::string> suffixes = splitList(environmentVariable(L"PATHEXT"));
    // Used when PATHEXT is unset or empty.
    if (suffixes.empty()) suffixes = {".COM", ".EXE", ".BAT", ".CMD"};
    // A name that already carries an extension is tried as it is first.
    if (hasExtension(name)) suffixes.insert(suffixes.begin(), "");
    for (const std::string& directory : splitList(environmentVariable(L"PATH"))) {
        if (!isAbsoluteWindowsPath(directory)) continue;
        for (const std::string& suffix : suffixes) {
            const std::string candidate = joinPath(directory, name + suffix);
            auto status = fileStatus(candidate);
            if (status && !status->isDirectory) return candidate;
        }
    }
    return "";
}

}  // namespace quivex::platform
