/*
 * Reads the start of a file once and follows the PE layout through it: DOS header, PE signature,
 * COFF header, optional header. Bounds are checked before fields are read, since the offset of the
 * PE header comes from the file itself.
 */
#include "tool/windows_executable.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/little_endian.h"
#include "platform/files.h"

namespace quivex::tool {
namespace {

// The headers have to lie within this many bytes; a file whose PE header starts further in is
// refused.
constexpr std::size_t kHeaderBytes = 4096;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint16_t kSubsystemGui = 2;
constexpr std::size_t kSubsystemOffset = 68;  // in the optional header, PE32 and PE32+ alike

}  // namespace

MaybeError checkLauncherExecutable(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return Error{"cannot read " + path + ": " + file.error().message};
    std::string buffer(kHeaderBytes, '\0');
    auto read = file.value().readAt(0, buffer.data(), buffer.size());
    if (!read) return Error{"cannot read " + path + ": " + read.error().message};
    // A short file yields fewer bytes; cutting the buffer keeps the zero filling from passing as
    // content.
    buffer.resize(*read);
    const std::string_view bytes = buffer;
    const Error notExe{path + " is not a Windows executable"};
    if (bytes.size() < kPeOffsetField + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return notExe;
    const std::size_t pe = store::u32(bytes, kPeOffsetField);
    // The optional header follows the 4-byte signature and the 20-byte COFF header.
    const std::size_t optional = pe + 24;
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (pe > bytes.size() || bytes.size() - pe < 24 || bytes[pe] != 'P' || bytes[pe + 1] != 'E' || bytes[pe + 2] != 0 ||
        bytes[pe + 3] != 0) {
        return notExe;
    }
    if (store::u16(bytes, pe + 4) != kMachineAmd64) return Error{path + " is not built for 64-bit Windows (x86-64)"};
    const std::uint32_t characteristics = store::u16(bytes, pe + 22);
    if ((characteristics & kExecutableImage) == 0 || (characteristics & kDll) != 0) {
        return Error{path + " is a library, not an executable"};
    }
    // The subsystem, the last field read, ends 68 + 2 = 70 bytes into the optional header.
    if (bytes.size() < optional + kSubsystemOffset + 2 || store::u16(bytes, optional) != kPe32Plus) return notExe;
    if (store::u16(bytes, optional + kSubsystemOffset) != kSubsystemGui) {
        return Error{path + " is a console program, not the windowed launcher"};
    }
    return std::nullopt;
}

}  // namespace quivex::tool
