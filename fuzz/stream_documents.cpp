// The version and launcher documents as the server's body arrives: any bytes.
// Once the first value has ended, nothing after it may change the record, and
// a record read once survives being written and read again.

#include <string>

using namespace std::string_literals;

#include "check.h"
#include "documents/documents.h"

using namespace quivex::documents;
using quivex::fuzz::require;

namespace {

template <class Parse, class Encode>
void checkStreamRule(std::string_view bytes, Parse parse, Encode encode) {
    const auto record = parse(bytes);
    if (firstValueEnd(bytes) != 0) {
        const auto extended = parse(std::string(bytes) + "}]\"x\0"s);
        require(extended.ok() == record.ok(), "bytes after the first value change whether it reads");
        if (record) require(*extended == *record, "bytes after the first value change the record");
    }
    if (!record) return;
    const auto again = parse(encode(*record));
    require(again.ok(), "a written record reads back");
    require(*again == *record, "a written record reads back equal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view bytes = quivex::fuzz::bytesOf(data, size);
    checkStreamRule(bytes, parseVersionInfo, encodeVersionInfo);
    checkStreamRule(bytes, parseLauncherInfo, encodeLauncherInfo);
    return 0;
}
