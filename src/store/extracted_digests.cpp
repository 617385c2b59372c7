/*
 * Turns the extraction's list of written files into digest records, grouping them by file identity
 * first so that two names reaching one file are noticed before either is remembered.
 */
#include "store/extracted_digests.h"

#include <algorithm>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "store/entry_filter.h"
#include "store/known_digests.h"

namespace quivex::store {

void rememberExtractedFiles(const std::vector<WrittenFile>& written, const std::string& installPath) {
    auto known = KnownDigests::startNow(installPath);
    if (!known.startTime()) return;
    known.keepCurrent(KnownDigests::load(installPath), installPath);
    struct Found {
        platform::FileInfo status;
        std::string name;
        std::string digest;
        int names = 0;
    };
    std::map<std::uint64_t, Found> byIdentity;
    for (const WrittenFile& file : written) {
        const auto target = containedTarget(installPath, file.name);
        const auto status = target ? platform::fileStatus(*target) : Result<platform::FileInfo>(Error{""});
        if (!status || status->isDirectory) continue;
        Found& found = byIdentity[status->identity];
        // The later write of one name is the file's content; another name for it makes it unknowable.
        if (found.names > 0 && found.name != platform::slashedPath(file.name)) found.names = 2;
        // max() keeps a 2 once set: for "A.txt", "a.txt", "a.txt" on a volume that ignores case,
        // the count goes 1, 2, 2 and the file is left out below. One name written twice stays at 1
        // and keeps the later digest.
        found = {*status, platform::slashedPath(file.name), file.digest, std::max(found.names, 1)};
    }
    for (const auto& [identity, found] : byIdentity) {
        if (found.names == 1) known.remember(found.name, found.status, found.digest);
    }
    known.save(installPath);
}

}  // namespace quivex::store
