#pragma once
// Writes ZIP archives byte by byte, so tests control every header field:
// names, creator system, attributes, method, and recorded sizes and CRC-32.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quivex::testing {

struct ZipEntry {
    std::string name;
    std::string data;
    std::uint16_t method = 0;  // 8 deflates; any other number stores the bytes under that method
    std::uint8_t creator = 3;  // Unix
    std::uint32_t attributes = 0100644u << 16;
    std::optional<std::uint32_t> recordedCrc;   // instead of the real CRC-32
    std::optional<std::uint32_t> recordedSize;  // instead of the real uncompressed size
    std::optional<std::string> payload;         // written as the entry's data instead of `data`, unchanged
    std::optional<std::uint32_t> recordedOffset;  // of the local header, instead of the real one
    std::string extra;                            // extra fields, in both headers
    std::optional<std::string> localName;         // in the local header instead of `name`
    std::string localExtra;                       // more extra fields, in the local header only
};

ZipEntry zipFile(std::string name, std::string data, std::uint16_t method = 8);
ZipEntry zipDirectory(std::string name);
ZipEntry zipSymlink(std::string name, std::string target);

std::string buildZip(const std::vector<ZipEntry>& entries);
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace quivex::testing
