#pragma once
// The first bytes of a Windows executable as its PE headers describe it:
// enough for publish's check of --launcher, nothing that runs.

#include <cstdint>
#include <string>

namespace quivex::testing {

struct ExecutableHeaders {
    std::uint16_t machine = 0x8664;          // x86-64; 0x14C is 32-bit x86
    std::uint16_t characteristics = 0x0022;  // executable image, large addresses; | 0x2000 for a DLL
    std::uint16_t magic = 0x20B;             // PE32+; 0x10B is PE32
    std::uint16_t subsystem = 2;             // GUI; 3 is the console
};

inline std::string fakeWindowsExecutable(const ExecutableHeaders& headers = {}) {
    constexpr std::size_t kPe = 0x80;
    std::string bytes(1024, '\0');
    auto put16 = [&](std::size_t at, std::uint16_t value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put16(0x3C, static_cast<std::uint16_t>(kPe));
    bytes.replace(kPe, 4, std::string("PE\0\0", 4));
    put16(kPe + 4, headers.machine);
    put16(kPe + 20, 240);  // size of the optional header
    put16(kPe + 22, headers.characteristics);
    put16(kPe + 24, headers.magic);
    put16(kPe + 24 + 68, headers.subsystem);
    return bytes;
}

}  // namespace quivex::testing
