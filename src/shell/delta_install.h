#pragma once
// Updates or repairs an installation by fetching only the files that differ
// from the manifest, through HTTP range requests. Nothing but the documents
// is trusted: the manifest decides what differs, the package's directory
// only says where each file's bytes lie, and every fetched file waits in a
// staging folder until its SHA-256 matches the manifest. Whatever goes wrong
// on the way leaves the decision to the whole-package path, which then gives
// the same installation and messages it always did.

#include <string>

#include "archive/zip_directory.h"
#include "documents/documents.h"
#include "service/download.h"
#include "service/ranged_source.h"
#include "shell/delta_plan.h"
#include "shell/shell_context.h"
#include "store/changed_entries.h"
#include "store/known_digests.h"

namespace quivex::shell {

// The package as seen through range requests, and what differs from the installation.
struct PackageDelta {
    service::RangedSource source;
    store::ZipDirectory directory;
    store::ManifestComparison comparison;
    DeltaPlan plan;  // plan.entries[i] holds manifest entry comparison.changed[i]
};

// Compares `installPath` with `manifest`, reading only the files that
// `known` does not vouch for (`found` learns what the comparison read), and
// finds each differing file's entry in the package's central directory.
// Fails when the server does not serve ranges of a stable file, or when the
// directory does not hold each differing file exactly once, under its own
// name, with the manifest's size.
Result<PackageDelta> preparePackageDelta(const std::string& url, const std::string& installPath,
                                         const documents::Manifest& manifest, const store::KnownDigests& known,
                                         store::KnownDigests& found);

enum class DeltaOutcome {
    installed,  // every manifest file is in place and matches the manifest
    declined,   // nothing shown beyond the download message: the whole package follows
    abandoned,  // gave up after showing the job's later messages
};

// Only for the release that the published version document describes as
// `version`, with the manifest it binds (with release keys, a document that
// binds none leaves it to the whole package). On success the manifest's
// digest is recorded as the installed release's, as the whole package does.
// Shows the whole-package path's messages at the same points ("Verificando
// integridade do download...", "Extraindo arquivos..."); progress counts the
// bytes actually fetched.
DeltaOutcome installChangedEntries(const ShellContext& context, const std::string& url,
                                   const std::string& version, const service::ProgressCallback& onProgress);

}  // namespace quivex::shell
