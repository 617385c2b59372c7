#include "store/entry_copy.h"

#include <zlib.h>

#include <algorithm>

#ifdef QUIVEX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "archive/zip_file_source.h"
#include "store/file_crc.h"

namespace quivex::store {
namespace {

constexpr std::size_t kBufferSize = kWholeEntryLimit;

// The output file, with the count and, when asked, the CRC-32 of the bytes written so far.
class Sink {
public:
    Sink(platform::File& file, bool computesCrc, std::optional<std::uint64_t> limit, Sha256* sha)
        : file_(file), computesCrc_(computesCrc), limit_(limit), sha_(sha) {}

    // Refuses bytes past the entry's size: a lying record fills no disk.
    bool write(const char* data, std::size_t size) {
        if (size == 0) return true;
        if (limit_ && size > *limit_ - written_) {
            (void)write(data, static_cast<std::size_t>(*limit_ - written_));
            return false;
        }
        if (computesCrc_) crc_ = updateCrc32(crc_, data, size);
        if (sha_) sha_->update(data, size);
        if (auto error = file_.writeAll(data, size)) {
            diskFull_ = error->isDiskFull();
            return false;
        }
        written_ += size;
        return true;
    }
    bool matches(const EntryFacts& entry) const {
        return (!entry.size || written_ == *entry.size) && (!computesCrc_ || !entry.crc || crc_ == *entry.crc);
    }
    std::uint64_t written() const { return written_; }
    bool metFullDisk() const { return diskFull_; }

private:
    platform::File& file_;
    bool computesCrc_;
    std::optional<std::uint64_t> limit_;
    Sha256* sha_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
    bool diskFull_ = false;
};

struct Read {
    std::size_t size = 0;  // bytes placed in the buffer
    bool failed = false;   // a read failed after them
};

// Fills `buffer` as far as the data goes or until a read fails.
Read readData(zip_file_t* data, char* buffer, std::size_t capacity) {
    Read read;
    while (read.size < capacity) {
        const zip_int64_t n = zip_fread(data, buffer + read.size, capacity - read.size);
        if (n <= 0) {
            read.failed = n < 0;
            break;
        }
        read.size += static_cast<std::size_t>(n);
    }
    return read;
}

// The data as the reader gives it: stored bytes, or what it decodes itself.
bool copyAsRead(zip_file_t* data, char* buffer, Sink& sink) {
    for (;;) {
        const Read read = readData(data, buffer, kBufferSize);
        if (!sink.write(buffer, read.size) || read.failed) return false;
        if (read.size < kBufferSize) return true;
    }
}

// `length` stored bytes straight from the archive file, from `offset` on.
bool copyFromArchive(platform::File& archive, std::uint64_t offset, std::uint64_t length, char* buffer,
                     Sink& sink) {
    while (length > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferSize));
        const auto n = archive.readAt(offset, buffer, wanted);
        if (!n || *n == 0 || !sink.write(buffer, *n)) return false;
        offset += *n;
        length -= *n;
    }
    return true;
}

}  // namespace

struct DeflateDecoder {
    DeflateDecoder() {
        stream.zalloc = Z_NULL;
        stream.zfree = Z_NULL;
        stream.opaque = Z_NULL;
        ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
#ifdef QUIVEX_HAVE_LIBDEFLATE
        whole = libdeflate_alloc_decompressor();
#endif
    }
    ~DeflateDecoder() {
        if (ready) inflateEnd(&stream);
#ifdef QUIVEX_HAVE_LIBDEFLATE
        libdeflate_free_decompressor(whole);
#endif
    }

    // Streams a raw deflate stream into `sink`: the `held` bytes in `in`,
    // then, unless `data` is null, the rest read from `data`. True once the
    // stream has ended and all of it is written.
    bool inflateStream(zip_file_t* data, char* in, std::size_t held, char* out, Sink& sink) {
        if (!ready || inflateReset(&stream) != Z_OK) return false;
        bool inputLeft = data != nullptr;
        stream.next_in = reinterpret_cast<Bytef*>(in);
        stream.avail_in = static_cast<uInt>(held);
        for (;;) {
            if (stream.avail_in == 0 && inputLeft) {
                const Read read = readData(data, in, kBufferSize);
                if (read.failed) return false;
                inputLeft = read.size == kBufferSize;
                stream.next_in = reinterpret_cast<Bytef*>(in);
                stream.avail_in = static_cast<uInt>(read.size);
            }
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = static_cast<uInt>(kBufferSize);
            const int result = ::inflate(&stream, Z_NO_FLUSH);
            if (!sink.write(out, kBufferSize - stream.avail_out)) return false;
            if (result == Z_STREAM_END) return true;
            // Z_BUF_ERROR: no progress was possible without more input.
            if (result == Z_BUF_ERROR ? !inputLeft : result != Z_OK) return false;
        }
    }

    // Inflates the whole raw deflate stream held in `in`. The one-call
    // decoder takes the common case; anything unusual (a recorded size that
    // is off, damaged data) goes through the streaming decoder, which
    // writes exactly what can be decoded.
    bool inflateHeld(char* in, std::size_t held, char* out, const EntryFacts& entry, Sink& sink) {
#ifdef QUIVEX_HAVE_LIBDEFLATE
        if (entry.size && *entry.size <= kBufferSize) {
            std::size_t used = 0;
            std::size_t produced = 0;
            if (libdeflate_deflate_decompress_ex(whole, in, held, out, static_cast<std::size_t>(*entry.size), &used,
                                                 &produced) == LIBDEFLATE_SUCCESS &&
                produced == *entry.size) {
                return sink.write(out, produced);
            }
        }
#else
        (void)entry;
#endif
        return inflateStream(nullptr, in, held, out, sink);
    }

    z_stream stream{};
    bool ready = false;
#ifdef QUIVEX_HAVE_LIBDEFLATE
    libdeflate_decompressor* whole = nullptr;
#endif
};

EntryFacts entryFacts(zip_t* archive, zip_uint64_t index) {
    EntryFacts facts;
    facts.index = index;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return facts;
    if (stat.valid & ZIP_STAT_COMP_METHOD) facts.method = stat.comp_method;
    if (stat.valid & ZIP_STAT_COMP_SIZE) facts.compressedSize = stat.comp_size;
    if (stat.valid & ZIP_STAT_SIZE) facts.size = stat.size;
    if (stat.valid & ZIP_STAT_CRC) facts.crc = stat.crc;
    return facts;
}

EntryCopier::EntryCopier()
    : in_(std::make_unique_for_overwrite<char[]>(kBufferSize)),
      out_(std::make_unique_for_overwrite<char[]>(kBufferSize)),
      decoder_(std::make_unique<DeflateDecoder>()) {}

EntryCopier::~EntryCopier() = default;

bool EntryCopier::copy(zip_t* archive, platform::File& archiveFile, const EntryFacts& entry,
                       platform::File& output, Sha256Digest* digest) {
    // Deflated data is read raw and inflated here, stored data located
    // beforehand is read from the file; both are checked here. Other stored
    // data is read raw, and the reader checks its CRC-32. Other methods the
    // reader decodes and checks itself.
    const bool deflated = entry.method == ZIP_CM_DEFLATE;
    const bool direct = entry.storedDataAt.has_value();
    const bool raw = deflated || entry.method == ZIP_CM_STORE;
    EntryData data(direct ? nullptr : zip_fopen_index(archive, entry.index, raw ? ZIP_FL_COMPRESSED : 0));
    std::optional<Sha256> sha;
    if (digest) sha.emplace();
    Sink sink(output, deflated || direct, entry.size, sha ? &*sha : nullptr);
    bool copied = false;
    if (direct) {
        copied = copyFromArchive(archiveFile, *entry.storedDataAt, entry.compressedSize, in_.get(), sink);
    } else if (!data) {
        copied = false;
    } else if (!deflated) {
        copied = copyAsRead(data.get(), in_.get(), sink);
    } else if (entry.compressedSize <= kBufferSize) {
        // Small enough to hold: one read, then one call inflates it all.
        const Read read = readData(data.get(), in_.get(), kBufferSize);
        copied = decoder_->inflateHeld(in_.get(), read.size, out_.get(), entry, sink) && !read.failed;
    } else {
        copied = decoder_->inflateStream(data.get(), in_.get(), 0, out_.get(), sink);
    }
    // Bytes beyond the written ones are what the file held before.
    (void)output.setLength(sink.written());
    metFullDisk_ = sink.metFullDisk();
    written_ = sink.written();
    return copied && sink.matches(entry) && (!sha || sha->finish(*digest));
}

}  // namespace quivex::store
