/*
 * Serializes entries into a ZIP archive held in memory. One pass over the entries fills two
 * buffers: the first takes each local header with its stored bytes, the second the matching
 * central directory record. The two are then joined and closed with the end record. Values
 * recorded in an entry replace the computed ones only where they are written, so headers can
 * disagree with the data on purpose.
 */
#include "store/zip_builder.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace quivex::testing {
namespace {

// Low byte first by shifting, so the host's byte order does not matter. Bits above 16 are dropped:
// 0x12345 writes 45 23.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits ask zlib for a bare deflate stream without its own header and checksum,
    // the form ZIP entries hold.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("zlib");
    // Room for the worst case, so a single Z_FINISH call can end the stream; any result but
    // Z_STREAM_END throws, after deflateEnd has released the state.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

}  // namespace

ZipEntry zipFile(std::string name, std::string data, std::uint16_t method) {
    return ZipEntry{.name = std::move(name), .data = std::move(data), .method = method};
}

ZipEntry zipDirectory(std::string name) {
    // The Unix mode sits in the upper 16 bits: 0040755 is a folder with rwxr-xr-x. The name is
    // written as given, so a trailing slash is up to the caller.
    return ZipEntry{.name = std::move(name), .attributes = 0040755u << 16};
}

ZipEntry zipSymlink(std::string name, std::string target) {
    // A link's target is its content, stored plain because the method stays 0.
    return ZipEntry{.name = std::move(name), .data = std::move(target), .attributes = 0120777u << 16};
}

std::string buildZip(const std::vector<ZipEntry>& entries) {
    std::string body;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        // A payload wins over the method. CRC and size below still come from `data`, so a payload
        // alone leaves them describing other bytes.
        const std::string stored = entry.payload ? *entry.payload
                                   : entry.method == 8 ? rawDeflate(entry.data)
                                                       : entry.data;
        const std::uint32_t crc = entry.recordedCrc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const std::uint32_t size = entry.recordedSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // Taken before the header is appended, so it points at the local header's signature.
        const auto offset = static_cast<std::uint32_t>(body.size());

        const std::string localName = entry.localName.value_or(entry.name);
        const std::string localExtra = entry.extra + entry.localExtra;
        // The run of fields both headers share. Name and extra are parameters because the local
        // header may carry different ones, and their lengths must match what follows.
        auto common = [&](std::string& out, const std::string& name, const std::string& extra) {
            put16(out, 20);  // version needed
            put16(out, 0);   // flags
            put16(out, entry.method);
            put16(out, 0);     // time
            put16(out, 0x21);  // date: 1980-01-01
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(stored.size()));
            put32(out, size);
            put16(out, static_cast<std::uint32_t>(name.size()));
            put16(out, static_cast<std::uint32_t>(extra.size()));
        };
        put32(body, 0x04034b50);
        common(body, localName, localExtra);
        body += localName;
        body += localExtra;
        body += stored;

        put32(directory, 0x02014b50);
        // Creator in the high byte, version 20 in the low one: creator 3 gives 0x0314.
        put16(directory, (static_cast<std::uint32_t>(entry.creator) << 8) | 20);
        common(directory, entry.name, entry.extra);
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.attributes);
        put32(directory, entry.recordedOffset.value_or(offset));
        directory += entry.name;
        directory += entry.extra;
    }
    std::string out = body + directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    // The directory starts right after the body, so the body's size is its offset.
    put32(out, static_cast<std::uint32_t>(body.size()));
    put16(out, 0);  // comment length
    return out;
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    std::ofstream(path, std::ios::binary) << buildZip(entries);
}

}  // namespace quivex::testing
