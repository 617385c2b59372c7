#pragma once
// Updates or repairs an installation by fetching only the package entries
// that differ from it, through HTTP range requests. Whatever goes wrong on
// the way leaves the decision to the whole-package path, which then gives
// the same installation and messages it always did.

#include <string>

#include "service/download.h"
#include "service/ranged_source.h"
#include "shell/delta_plan.h"
#include "shell/shell_context.h"
#include "store/known_crcs.h"
#include "store/zip_directory.h"

namespace quivex::shell {

// The package as seen through range requests, and what differs from the installation.
struct PackageDelta {
    service::RangedSource source;
    store::ZipDirectory directory;
    std::vector<store::EntrySpan> spans;
    DeltaPlan plan;
};

// Reads the package's central directory and compares it with `installPath`,
// reading only the files that `known` does not vouch for; `found` learns what
// the comparison found. Fails when the server does not serve ranges of a
// stable file.
Result<PackageDelta> preparePackageDelta(const std::string& url, const std::string& installPath,
                                         const store::KnownCrcs& known, store::KnownCrcs& found);

enum class DeltaOutcome {
    installed,  // every changed entry written and each matches the manifest
    declined,   // nothing shown beyond the download message: the whole package follows
    abandoned,  // gave up after showing the job's later messages
};

// Shows the whole-package path's messages at the same points ("Verificando
// integridade do download...", "Extraindo arquivos..."); progress counts the
// bytes actually fetched.
DeltaOutcome installChangedEntries(const ShellContext& context, const std::string& url,
                                   const service::ProgressCallback& onProgress);

}  // namespace quivex::shell
