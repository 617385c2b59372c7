// The chunk index reader: any bytes give a table (and sections and parts)
// or an error, never a crash; whatever it accepts holds together (sections
// in place, chunks adding up to each file's size, parts to each chunk's) and
// is written back to the same files, chunks and parts.

#include "archive/chunk_index.h"

#include <string>
#include <vector>

#include "check.h"

using namespace quivex::archive;
using quivex::fuzz::bytesOf;
using quivex::fuzz::require;

namespace {

// Digest callback for encodeChunkIndex that gives every section an empty digest. The comparisons
// after rewriting therefore cover names, sizes, offsets, counts, chunks and parts, but not
// digests.
SectionDigest noDigest(std::string_view) { return {}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view input = bytesOf(data, size);
    const auto length = chunkTableLength(input);
    // A table that claims more bytes than the input holds is dropped here, because substr would
    // clamp the length and hand the parser a shorter table without notice.
    if (!length || *length > input.size()) return 0;
    const auto files = parseChunkTable(input.substr(0, *length));
    if (!files) return 0;
    // Where the next section has to start: first the end of the table, then the end of each file's
    // parts, so the files' data must lie back to back with no gap or overlap.
    std::uint64_t sectionAt = *length;
    std::vector<IndexedSection> sections;
    for (const IndexedFile& file : *files) {
        require(file.sectionOffset == sectionAt, "sections follow the table in order");
        sectionAt = file.partOffset(file.partCount);
        // An input cut short breaks no property, so it ends the run quietly.
        if (sectionAt > input.size()) return 0;
        const auto chunks = parseChunkSection(file, input.substr(file.sectionOffset, file.sectionLength()));
        if (!chunks) return 0;
        IndexedSection section{*chunks, {}};
        std::uint64_t total = 0;
        for (const ChunkRecord& chunk : *chunks) {
            // The number of parts gathered so far is the index of this chunk's first part. With
            // chunks of 2, 3 and 1 parts, they are read from parts 0, 2 and 5.
            const std::uint64_t first = section.parts.size();
            const auto parts = parseChunkParts(
                chunk,
                input.substr(file.partOffset(first), std::uint64_t{chunk.partCount} * kPartRecordLength));
            if (!parts) return 0;
            std::uint64_t partTotal = 0;
            for (const PartRecord& part : *parts) partTotal += part.length;
            require(partTotal == chunk.length, "accepted parts add up to their chunk");
            section.parts.insert(section.parts.end(), parts->begin(), parts->end());
            total += chunk.length;
        }
        require(total == file.size, "accepted chunks add up to the file's size");
        // Pushed once per file in table order, so sections[i] belongs to files->at(i); the encoder
        // call and the last loop rely on that pairing.
        sections.push_back(std::move(section));
    }
    // Written back (without digests), it reads as the same files and chunks.
    const std::string again = encodeChunkIndex(*files, sections, noDigest);
    const auto againLength = chunkTableLength(again);
    // From here on the bytes come from the encoder, so a failed read is a broken property and no
    // longer a refused input.
    require(againLength.ok(), "a written index has a table");
    const auto reread = parseChunkTable(std::string_view(again).substr(0, *againLength));
    require(reread.ok() && reread->size() == files->size(), "a written table reads back");
    for (std::size_t i = 0; i < files->size(); ++i) {
        const IndexedFile& before = files->at(i);
        const IndexedFile& after = reread->at(i);
        require(before.name == after.name && before.size == after.size &&
                    before.dataOffset == after.dataOffset && before.chunkCount == after.chunkCount &&
                    before.partCount == after.partCount,
                "a written table keeps every file");
        const auto chunks = parseChunkSection(
            after, std::string_view(again).substr(after.sectionOffset, after.sectionLength()));
        require(chunks.ok() && *chunks == sections[i].chunks, "a written section keeps every chunk");
        const auto parts =
            std::string_view(again).substr(after.partOffset(0), after.partCount * kPartRecordLength);
        // Compared as raw record bytes, so every field of a part counts, not just its length. Each
        // side uses its own file's offsets: `after` for the rewritten bytes, `before` for the
        // input.
        require(parts == input.substr(before.partOffset(0), before.partCount * kPartRecordLength),
                "written parts are the parts read");
    }
    return 0;
}
