#pragma once
// The archive file as a libzip data source, read through a small buffer,
// and owning handles for the archive and its entries' data.
// libzip reads an entry's compressed data in 8 KiB pieces and seeks before
// each; over its own stdio source that is two system calls per piece.

#include <zip.h>

#include <memory>
#include <string>

#include "util/result.h"

namespace quivex::store {

// libzip's text for `error`, which is released.
Error takeZipError(zip_error_t& error);

// A new source for zip_open_from_source, or why the file cannot be read.
Result<zip_source_t*> openZipFileSource(const std::string& path);

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryDataCloser {
    void operator()(zip_file_t* data) const { zip_fclose(data); }
};
using EntryData = std::unique_ptr<zip_file_t, EntryDataCloser>;

// The archive at `path`, read-only, through the source above; or the reader's error.
Result<Archive> openArchive(const std::string& path);

}  // namespace quivex::store
