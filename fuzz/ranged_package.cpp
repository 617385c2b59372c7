// Mutated packages as the ranged update reads them: the central directory
// reader, the span planner and the partial archive. Whatever the archive
// says, the reader stays within what it read and within twice the
// directory's size, the plan fetches every planned span once, and a partial
// archive of the planned entries reads back with the same records.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "archive/partial_archive.h"
#include "archive/zip_directory.h"
#include "check.h"
#include "platform/files.h"
#include "shell/delta_plan.h"

namespace fs = std::filesystem;
using quivex::fuzz::require;
namespace store = quivex::store;

namespace {

// Never destroyed: the exit handler that removes its folder runs after the statics are gone.
const std::string& workFolder() {
    // The folder is made on the first call and reused by every later run in the process.
    static const std::string* folder = [] {
        auto* pattern = new std::string((fs::temp_directory_path() / "quivex-fuzz-ranged-XXXXXX").string());
        // mkdtemp replaces the trailing X's in place, so the same string then holds the real path.
        require(mkdtemp(pattern->data()) != nullptr, "a temporary folder can be made");
        std::atexit([] { fs::remove_all(workFolder()); });
        return pattern;
    }();
    return *folder;
}

// The path is the same in every run, so each run writes its partial archive to the same place.
std::string partialPath() { return workFolder() + "/partial.zip"; }

// Checks that the requests are in ascending order without overlap, that their lengths add up to
// fetchBytes, and that each span fits inside one of them. Together these mean that no byte is
// fetched twice.
void checkPlan(const quivex::shell::DeltaPlan& plan) {
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < plan.requests.size(); ++i) {
        covered += plan.requests[i].length;
        if (i > 0) {
            // Compares with the last byte of the request before, so touching requests pass: after
            // offset 100 and length 50 the next may start at 150, but not at 149.
            require(plan.requests[i].offset > plan.requests[i - 1].offset + plan.requests[i - 1].length - 1,
                    "requests do not overlap");
        }
    }
    // fetchBytes may exceed entryBytes, which leaves room for requests that also cover bytes
    // between spans.
    require(covered == plan.fetchBytes && plan.fetchBytes >= plan.entryBytes, "requests hold every span");
    for (const store::EntrySpan& span : plan.spans) {
        // A span divided over two requests fails here, even if the two together hold all of it.
        const bool inside = std::any_of(plan.requests.begin(), plan.requests.end(), [&](const auto& request) {
            return span.offset >= request.offset && span.offset + span.length <= request.offset + request.length;
        });
        require(inside, "each span lies in one request");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string archive(quivex::fuzz::bytesOf(data, size));
    const auto directory = store::readZipDirectory(archive.size(), [&](std::uint64_t offset, std::size_t length) {
        // substr throws when the offset is past the end, so such a read gives an empty string. A
        // read that only runs over the end comes back short, and the reader has to cope with both.
        if (offset > archive.size()) return quivex::Result<std::string>(std::string());
        return quivex::Result<std::string>(archive.substr(static_cast<std::size_t>(offset), length));
    });
    if (!directory) return 0;
    // Entries no larger than the raw records keep the two together within twice the records' size.
    require(directory->entries.size() * sizeof(store::ZipDirectoryEntry) <= directory->records.size(),
            "entries take no more room than their records");
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < directory->entries.size(); ++i) {
        const store::ZipDirectoryEntry& entry = directory->entries[i];
        // Widened to 64 bits so that a large recordAt cannot wrap round and pass the check.
        require(std::uint64_t{entry.recordAt} + entry.recordLength <= directory->records.size(),
                "a record lies within the directory");
        require(46u + entry.nameLength <= entry.recordLength, "a name lies within its record");
        // The field's position counts from the start of its record, and its width depends on the
        // Zip64 flag: at 42 with 4 bytes it needs a record of at least 46.
        require(entry.offsetFieldAt + (entry.offsetIsZip64 ? 8u : 4u) <= entry.recordLength,
                "the offset field lies within its record");
        require(entry.localHeaderOffset < directory->directoryOffset, "entries lie before the directory");
        all.push_back(i);
    }
    const auto spans = store::entrySpans(*directory, all);
    for (const store::EntrySpan& span : spans) {
        require(span.length > 0 && span.offset + span.length <= directory->directoryOffset,
                "a span ends where the directory starts at the latest");
    }
    // Every entry is planned, not a selection, so the partial archive can be compared with the
    // whole directory at the end.
    auto plan = quivex::shell::planDelta(all, spans);
    if (!plan) return 0;  // entries sharing bytes are refused
    checkPlan(*plan);

    auto partial = store::PartialArchive::create(partialPath());
    require(partial.ok(), "the partial archive can be created");
    // Data is written in offset order, while each position indexes both plan->entries and
    // plan->spans, so an entry stays paired with its own bytes.
    for (const std::size_t position : plan->byOffset) {
        partial.value().beginEntry(plan->entries[position]);
        const store::EntrySpan& span = plan->spans[position];
        // append and finish return something that tests true on failure, hence the negation,
        // unlike the results checked with ok().
        require(!partial.value().append(std::string_view(archive).substr(span.offset, span.length)),
                "the span is written");
    }
    // The directory is written only after all entries have their data, and has to be in place
    // before the file is read back.
    require(!partial.value().finish(*directory, plan->entries), "the partial archive is finished");
    const auto reread = store::readZipDirectoryOfFile(partialPath());
    require(reread.ok(), "the partial archive's directory reads back");
    require(reread->entries.size() == directory->entries.size(), "every planned entry is in it");
    // Compares index by index, so the new directory must keep the original order of entries even
    // though their data was written by offset.
    for (std::size_t i = 0; i < all.size(); ++i) {
        require(reread->name(reread->entries[i]) == directory->name(directory->entries[i]), "names are kept");
        require(reread->entries[i].size == directory->entries[i].size, "sizes are kept");
    }
    return 0;
}
