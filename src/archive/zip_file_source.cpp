/*
 * Lets libzip read an archive through a positioned, buffered file reader instead of its own file
 * access. openArchive builds the source with openZipFileSource and opens the archive on it; from
 * then on libzip drives the reader by sending commands, which pass through a guard against
 * exceptions to the code that serves them. Open, seek and read share one position, and the buffer
 * remembers which part of the file it holds. Ownership moves from the opening function to the
 * libzip source and then to the archive, and each failure path releases what has not yet been
 * handed on.
 */
#include "archive/zip_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace quivex::store {
namespace {

// Small reads (a local header, libzip's 8 KiB pieces of a method it decodes
// itself) fill this much. It stays small: each entry's local header is read
// on its own, and a large fill there would read the entry's data twice.
constexpr std::size_t kReadBufferSize = 16 << 10;
// Reads at least this large (whole entries' data) go straight to the caller's buffer.
constexpr std::size_t kDirectReadSize = 64 << 10;

// Seeking moves only `position_`; whether the buffer still covers it is decided at the next read.
// A seek within the buffered range therefore costs no file access.
class FileSource {
public:
    FileSource(platform::File file, std::uint64_t size)
        : file_(std::move(file)), size_(size), buffer_(std::make_unique_for_overwrite<char[]>(kReadBufferSize)) {
        zip_error_init(&error_);
    }
    ~FileSource() { zip_error_fini(&error_); }

    // libzip is C: nothing may unwind through it.
    static zip_int64_t command(void* self, void* data, zip_uint64_t length, zip_source_cmd_t cmd) noexcept {
        auto* source = static_cast<FileSource*>(self);
        try {
            return source->run(data, length, cmd);
        } catch (...) {
            zip_error_set(&source->error_, ZIP_ER_INTERNAL, 0);
            return -1;
        }
    }

private:
    zip_int64_t run(void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN: position_ = 0; return 0;
            case ZIP_SOURCE_READ: return read(static_cast<char*>(data), length);
            // The file stays open, so a later ZIP_SOURCE_OPEN only has to rewind; the handle goes
            // when the source is freed.
            case ZIP_SOURCE_CLOSE: return 0;
            case ZIP_SOURCE_STAT: {
                auto* stat = static_cast<zip_stat_t*>(data);
                zip_stat_init(stat);
                stat->size = size_;
                stat->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
            // After this the object is gone. command() only passes the 0 on and does not touch
            // `source` again.
            case ZIP_SOURCE_FREE: delete this; return 0;
            case ZIP_SOURCE_SEEK: {
                // `data` carries libzip's offset and whence. The helper resolves them against the
                // position and size, and records an error for a target outside the file.
                const zip_int64_t target = zip_source_seek_compute_offset(position_, size_, data, length, &error_);
                if (target < 0) return -1;
                position_ = static_cast<std::uint64_t>(target);
                return 0;
            }
            case ZIP_SOURCE_TELL: return static_cast<zip_int64_t>(position_);
            case ZIP_SOURCE_SUPPORTS:
                // Seek and tell are needed here, because libzip finds the directory at the
                // archive's end and then jumps to single entries.
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                                      ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
            default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    zip_int64_t read(char* out, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length && position_ < size_) {
            const zip_uint64_t wanted = length - done;
            // True also for the empty buffer. If it holds bytes 0 to 16383 and 1000 bytes are
            // wanted at 16000, the first pass copies 384, the second refills at 16384 and copies
            // the other 616.
            if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferLength_) {
                // Large reads skip the buffer; small ones fill it.
                const bool direct = wanted >= kDirectReadSize;
                auto n = direct ? file_.readAt(position_, out + done, static_cast<std::size_t>(wanted))
                                : file_.readAt(position_, buffer_.get(), kReadBufferSize);
                if (!n) {
                    zip_error_set(&error_, ZIP_ER_READ, EIO);
                    return -1;
                }
                // The file ended before the size taken at opening; the caller gets the bytes read
                // so far as a short count.
                if (*n == 0) break;
                // The bytes are already in the caller's memory, so the buffer and its range are
                // left as they were and can still serve a later small read.
                if (direct) {
                    done += *n;
                    position_ += *n;
                    continue;
                }
                bufferStart_ = position_;
                bufferLength_ = *n;
            }
            const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
            const std::size_t take = static_cast<std::size_t>(std::min<zip_uint64_t>(wanted, bufferLength_ - offset));
            std::memcpy(out + done, buffer_.get() + offset, take);
            done += take;
            position_ += take;
        }
        return static_cast<zip_int64_t>(done);
    }

    platform::File file_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::unique_ptr<char[]> buffer_;  // holds the file's bytes [bufferStart_, bufferStart_ + bufferLength_)
    std::uint64_t bufferStart_ = 0;
    std::size_t bufferLength_ = 0;
    zip_error_t error_;
};

}  // namespace

Result<zip_source_t*> openZipFileSource(const std::string& path) {
    auto file = platform::File::open(path, platform::OpenMode::read);
    if (!file) return file.error();
    auto status = platform::fileStatus(path);
    if (!status) return status.error();
    if (status->isDirectory) return Error{"open " + path + ": is a folder"};
    // A plain pointer, because libzip takes it over: once the source is created, ZIP_SOURCE_FREE
    // deletes it. If creation fails, that command never comes and it is deleted below.
    auto* source = new FileSource(std::move(file.value()), status->size);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* zipSource = zip_source_function_create(&FileSource::command, source, &error);
    if (zipSource) return zipSource;
    delete source;
    return takeZipError(error);
}

Result<Archive> openArchive(const std::string& path) {
    auto source = openZipFileSource(path);
    if (!source) return source.error();
    zip_error_t error;
    zip_error_init(&error);
    if (zip_t* archive = zip_open_from_source(*source, ZIP_RDONLY, &error)) return Archive(archive);
    // A successful open takes the source over, a failed one leaves it with the caller. Freeing it
    // sends ZIP_SOURCE_FREE, which deletes the FileSource and closes its file.
    zip_source_free(*source);
    return takeZipError(error);
}

Error takeZipError(zip_error_t& error) {
    // The text belongs to `error`, so it has to be taken before zip_error_fini releases it.
    Error failure{zip_error_strerror(&error)};
    zip_error_fini(&error);
    return failure;
}

}  // namespace quivex::store
