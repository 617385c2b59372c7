// Entry points inside a deflate stream: any bytes and targets give entries
// or an error, never a crash. Whatever entries are found hold together, and
// real zlib agrees: it inflates an accepted stream without error and past
// every target, and started from each entry it gives the same content from
// the target on.
//
// Input: a target count (first byte, mod 8), that many u16 steps between
// targets, then the stream.

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/deflate_entries.h"
#include "check.h"

using namespace quivex::archive;
using quivex::fuzz::bytesOf;
using quivex::fuzz::require;

namespace {

constexpr std::size_t kWindow = 32768;
constexpr std::size_t kCompared = 1024;
// Zeros stand in for the content before the stream, so any distance is valid.
const std::string kZeros(kWindow, '\0');

// Inflates `inputs` in turn after `dictionary` (and `leadBits`), up to
// `limit` bytes of output; stops at the first error.
std::string inflateFrom(std::string_view dictionary, const EntryStart* lead,
                        std::initializer_list<std::string_view> inputs, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return {};
    inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    if (lead != nullptr && lead->leadBitCount > 0) inflatePrime(&z, lead->leadBitCount, static_cast<int>(lead->leadBits));
    std::string output(limit, '\0');
    z.next_out = reinterpret_cast<Bytef*>(output.data());
    z.avail_out = static_cast<uInt>(output.size());
    int status = Z_OK;
    for (const std::string_view input : inputs) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(input.size());
        while (status == Z_OK && z.avail_out > 0 && z.avail_in > 0) status = inflate(&z, Z_SYNC_FLUSH);
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    output.resize(output.size() - z.avail_out);
    inflateEnd(&z);
    return output;
}

// Whether zlib finds the stream broken (not merely cut short).
bool zlibRefuses(std::string_view stream) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(kZeros.data()), static_cast<uInt>(kZeros.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string output(65536, '\0');
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(output.data());
        z.avail_out = static_cast<uInt>(output.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (z.avail_in == 0 && z.avail_out > 0) break;
    }
    inflateEnd(&z);
    return status == Z_DATA_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = bytesOf(data, size);
    if (input.empty()) return 0;
    const std::size_t count = static_cast<unsigned char>(input[0]) % 8;
    if (input.size() < 1 + 2 * count) return 0;
    std::vector<std::uint32_t> targets;
    std::uint32_t target = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t step = static_cast<unsigned char>(input[1 + 2 * i]) |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(input[2 + 2 * i])) << 8;
        target = i == 0 ? step : target + step;
        targets.push_back(target);
    }
    const std::string_view stream = input.substr(1 + 2 * count);

    const auto entries = findEntryPoints(stream, targets);
    if (!entries) return 0;
    require(entries->size() == targets.size(), "one entry per target");
    require(!zlibRefuses(stream), "zlib inflates an accepted stream without error");
    if (targets.empty()) return 0;
    const std::string whole = inflateFrom(kZeros, nullptr, {stream}, targets.back() + 1 + kCompared);
    require(whole.size() > targets.back(), "zlib inflates the stream past every target");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const EntryPoint& entry = entries->at(i);
        require(std::uint64_t{entry.entryBit} >= std::uint64_t{entry.blockBit} + entry.headerBits,
                "an entry lies after its block's header");
        require(entry.entryBit / 8 < stream.size(), "an entry lies inside the stream");
        require(entry.skip <= 257 && entry.skip <= targets[i], "a skip within one match");
        const std::size_t headerStart = entry.blockBit / 8;
        const std::size_t headerEnd = (std::size_t{entry.blockBit} + entry.headerBits + 7) / 8;
        const auto start = entryStart(stream.substr(headerStart, headerEnd - headerStart), entry,
                                      static_cast<unsigned char>(stream[entry.entryBit / 8]));
        require(start.ok(), "an entry found in a stream can be started");
        require(start->leadBitCount >= 0 && start->leadBitCount < 8, "fewer than 8 lead bits");

        // Primed with the window before the entry symbol's output.
        const std::string before = kZeros + whole.substr(0, targets[i] - entry.skip);
        const std::string_view window = std::string_view(before).substr(before.size() - kWindow);
        const std::string resumed =
            inflateFrom(window, &start.value(), {start->bytes, stream.substr(entry.entryBit / 8 + 1)},
                        entry.skip + kCompared);
        const std::size_t compared = std::min(whole.size() - targets[i], kCompared);
        require(resumed.size() >= entry.skip + compared, "inflating from an entry reaches as far");
        require(resumed.compare(entry.skip, compared, whole, targets[i], compared) == 0,
                "inflating from an entry gives the content from the target on");
    }
    return 0;
}
