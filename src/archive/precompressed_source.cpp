/*
 * Serves a byte range of a file to libzip through one callback that switches on libzip's command.
 * precompressedSource copies the description into a heap-allocated state, and libzip passes that
 * state back with each command until it sends the free command, which deletes it. The file is
 * opened on ZIP_SOURCE_OPEN, so a path that cannot be opened shows up there and not when the
 * source is created.
 */
#include "archive/precompressed_source.h"

#include <algorithm>
#include <memory>

#include "platform/files.h"

namespace quivex::archive {
namespace {

// Belongs to the libzip source once that exists. `position` counts from the start of the
// compressed range, not from the start of the file.
struct SourceState {
    PrecompressedData data;
    platform::File file;
    std::uint64_t position = 0;
    zip_error_t error{};
};

// Keeps the code in the state, because libzip asks for the reason later with ZIP_SOURCE_ERROR; -1
// alone only says that the command failed.
zip_int64_t fail(SourceState& state, int code) {
    zip_error_set(&state.error, code, 0);
    return -1;
}

zip_int64_t callback(void* userdata, void* buffer, zip_uint64_t length, zip_source_cmd_t command) {
    auto& state = *static_cast<SourceState*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN: {
            auto file = platform::File::open(state.data.path, platform::OpenMode::read);
            if (!file) return fail(state, ZIP_ER_OPEN);
            state.file = std::move(file.value());
            state.position = 0;
            return 0;
        }
        case ZIP_SOURCE_READ: {
            // Clamps the request to the range, so bytes that follow it in the file are not served.
            // With compressedSize 100 and position 90, a request for 64 gives 10; the next one
            // gives 0, which libzip takes as the end of the data.
            const std::uint64_t left = state.data.compressedSize - state.position;
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
            std::size_t got = 0;
            while (got < want) {
                auto read = state.file.readAt(state.data.offset + state.position + got, static_cast<char*>(buffer) + got,
                                              want - got);
                // Reading nothing before the range is complete means the file is shorter than
                // stated. That is an error here, since returning a short count would pass for a
                // normal end.
                if (!read || *read == 0) return fail(state, ZIP_ER_READ);
                got += *read;
            }
            state.position += got;
            return static_cast<zip_int64_t>(got);
        }
        case ZIP_SOURCE_CLOSE:
            (void)state.file.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = static_cast<zip_stat_t*>(buffer);
            zip_stat_init(stat);
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                          ZIP_STAT_ENCRYPTION_METHOD;
            stat->size = state.data.size;
            stat->comp_size = state.data.compressedSize;
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->encryption_method = ZIP_EM_NONE;
            stat->crc = state.data.crc;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&state.error, buffer, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&state.error);
            delete &state;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // Seeking is not offered, so libzip reads the range from front to back. The -1 ends
            // the argument list.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return fail(state, ZIP_ER_OPNOTSUPP);
    }
}

}  // namespace

zip_source_t* precompressedSource(zip_t* archive, const PrecompressedData& data) {
    auto state = std::make_unique<SourceState>();
    state->data = data;
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, callback, state.get());
    // Ownership passes to libzip only when the source was created; on null the unique_ptr still
    // frees the state.
    if (source) (void)state.release();
    return source;
}

}  // namespace quivex::archive
