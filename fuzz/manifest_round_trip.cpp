// A manifest from the server or the local copy: any bytes. What reads is
// written as the local copy, and that copy reads back as the same record and
// writes the same bytes again.

#include "check.h"
#include "documents/documents.h"

using namespace quivex::documents;
using quivex::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto manifest = parseManifest(quivex::fuzz::bytesOf(data, size));
    if (!manifest) return 0;
    require(manifest->Entries.empty() || manifest->Files.size() == manifest->Entries.size(),
            "the array form lists one file per entry");
    const std::string copy = encodeManifest(*manifest);
    const auto again = parseManifest(copy);
    require(again.ok(), "the local copy reads back");
    require(*again == *manifest, "the local copy reads back as the same record");
    require(encodeManifest(*again) == copy, "writing the copy again gives the same bytes");
    return 0;
}
