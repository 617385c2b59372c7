// The stored client choice: any bytes. The whole content is one value, so
// white space after it changes nothing and any other byte after it fails; a
// record that reads survives being written and read again.

#include <string>

#include "check.h"
#include "documents/documents.h"

using namespace quivex::documents;
using quivex::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string bytes(quivex::fuzz::bytesOf(data, size));
    const auto config = parseLauncherConfig(bytes);
    const auto spaced = parseLauncherConfig(bytes + " \t\r\n");
    require(spaced.ok() == config.ok(), "trailing white space changes whether it reads");
    if (!config) return 0;
    require(*spaced == *config, "trailing white space changes the record");
    require(!parseLauncherConfig(bytes + "x"), "a byte after the value is refused");
    const auto again = parseLauncherConfig(encodeLauncherConfig(*config));
    require(again.ok() && *again == *config, "a written choice reads back equal");
    return 0;
}
