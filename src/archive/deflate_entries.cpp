/*
 * Reads raw deflate symbol by symbol without producing its content, to find where inflation can
 * begin mid-block and to build the bits that start it there. findEntryPoints checks its input,
 * then an EntryFinder walks the blocks with one BitReader, adding up output sizes and recording
 * the symbol that covers each target. Both Huffman decoding paths use a Code filled by buildCode
 * and read by decode. entryStart works later from just the block's header bytes and one byte of
 * the stream: it checks them against the entry and lays header and symbol bits end to end in a
 * BitSequence.
 */
#include "archive/deflate_entries.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace quivex::archive {
namespace {

// peek copies eight bytes straight into a word, which puts the earliest stream byte in the lowest
// bits only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the bit reader loads words as they lie in memory");

constexpr unsigned kTableBits = 10;  // codes up to this long decode in one lookup
constexpr unsigned kTableMask = (1u << kTableBits) - 1;
// Also the largest length that fits the low four bits of a table entry.
constexpr unsigned kMaxCodeBits = 15;
// The fixed codes have room for more symbols than these two limits allow, so codedBlock compares
// each decoded length and distance symbol with them.
constexpr unsigned kLengthCodes = 29;
constexpr unsigned kDistanceCodes = 30;

constexpr std::array<std::uint16_t, kLengthCodes> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                                 15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, kLengthCodes> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, kDistanceCodes> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                                                     4, 4, 5, 5, 6, 6, 7,  7,  8,  8,
                                                                     9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

Error truncated() { return Error{"the deflate stream is cut short"}; }

// LSB-first, as deflate packs its bits. Reads past the end see zeros; a
// consume past the end fails, so nothing decoded from them is kept.
class BitReader {
public:
    BitReader(std::string_view bytes, std::uint64_t startBit)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())),
          size_(bytes.size()),
          end_(std::uint64_t{bytes.size()} * 8),
          position_(startBit) {}

    // Counted in bits from the start of the bytes given, not from startBit.
    std::uint64_t position() const { return position_; }
    bool atEnd() const { return position_ >= end_; }

    // At least 57 bits from the position on: enough for a whole match.
    std::uint64_t peek() const {
        // The word starts at the byte holding the position, so up to 7 bits already used are
        // shifted out at the end, leaving 64 - 7 = 57. A match needs at most 15 + 5 + 15 + 13 =
        // 48.
        const std::uint64_t byte = position_ >> 3;
        std::uint64_t word = 0;
        if (byte + 8 <= size_) {
            std::memcpy(&word, data_ + byte, 8);
        } else {
            // Fewer than eight bytes are left, so they are placed one at a time and the upper
            // bytes stay zero. With the position past the end the loop does not run and the word
            // is zero.
            for (std::uint64_t i = byte; i < size_; ++i) word |= std::uint64_t{data_[i]} << (8 * (i - byte));
        }
        return word >> (position_ & 7);
    }

    // The position moves even on failure and never goes back, so once one consume has failed all
    // later ones fail too, even for zero bits.
    bool consume(std::uint64_t bits) {
        position_ += bits;
        return position_ <= end_;
    }

    // `bits` must be below 32 for the mask's shift to be defined; the largest used here is 16. On
    // failure `value` is still set, with zeros for the bits past the end.
    bool read(unsigned bits, unsigned& value) {
        value = static_cast<unsigned>(peek() & ((1u << bits) - 1));
        return consume(bits);
    }

    // The outer mask turns 8 into 0 when the position is already on a byte boundary; at position 3
    // it skips 5 bits.
    bool alignToByte() { return consume((8 - (position_ & 7)) & 7); }

private:
    const unsigned char* data_;
    std::uint64_t size_;
    std::uint64_t end_;
    std::uint64_t position_;
};

// A canonical Huffman code: a direct table for the short codes, and the
// counts and symbols in code order for the rare longer ones.
struct Code {
    std::array<std::uint16_t, 1u << kTableBits> table{};  // symbol << 4 | length; 0: longer or unused
    // Codes of each length; count[0] is kept at zero, since length 0 marks an unused symbol.
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    // Sorted by code length, then by symbol. Rebuilding leaves old values past the new code's
    // symbols, but decode reads only as many as count covers.
    std::array<std::uint16_t, 288> symbols{};
};

// Refuses over-subscribed sets, and incomplete ones unless `mayBeIncomplete`
// and the set is a single one-bit code or empty (as zlib accepts them).
bool buildCode(Code& code, const std::uint8_t* lengths, unsigned n, bool mayBeIncomplete) {
    // Code objects are reused from block to block, so the counts and the table start from zero
    // each time.
    code.count.fill(0);
    for (unsigned i = 0; i < n; ++i) ++code.count[lengths[i]];
    code.count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
        // `left` is the number of bit patterns of this length not yet taken by a code. For lengths
        // 1, 2, 2 it goes 2 - 1 = 1, then 2 - 2 = 0: a complete set. Below zero, the codes would
        // overlap.
        left = left * 2 - code.count[length];
        if (left < 0) return false;
        if (code.count[length] != 0) longest = length;
    }
    if (left > 0 && !(mayBeIncomplete && longest <= 1)) return false;

    // offset[length] is where the next symbol of that length goes in `symbols`, and next[length]
    // is the next code value of that length. Both advance as symbols are placed.
    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    std::array<std::uint32_t, kMaxCodeBits + 1> next{};
    std::uint32_t first = 0;
    for (unsigned length = 1; length <= kMaxCodeBits; ++length) {
        offset[length + 1] = static_cast<std::uint16_t>(offset[length] + code.count[length]);
        next[length] = first;
        // Codes of the next length start after the last of this one, with a zero bit added. For
        // lengths 1, 2, 2 the codes are 0, 10 and 11.
        first = (first + code.count[length]) << 1;
    }
    code.table.fill(0);
    for (unsigned symbol = 0; symbol < n; ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) continue;
        code.symbols[offset[length]++] = static_cast<std::uint16_t>(symbol);
        const std::uint32_t value = next[length]++;
        // Longer codes leave their table slots at zero, which sends decode to its bit-by-bit walk.
        if (length > kTableBits) continue;
        unsigned reversed = 0;
        // Huffman codes are packed from their highest bit, while peek gives the first stream bit
        // as the lowest, so the table is indexed by the reversed code.
        for (unsigned i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
        const auto entry = static_cast<std::uint16_t>(symbol << 4 | length);
        // Every index whose low `length` bits equal the reversed code gets the entry, whatever
        // bits follow. Code 10 reverses to 1 and fills slots 1, 5, 9 and so on, 256 of the 1024.
        for (unsigned i = reversed; i < code.table.size(); i += 1u << length) code.table[i] = entry;
    }
    return true;
}

// The symbol at the front of `bits`, walking the code bit by bit when the
// table does not hold it; false for a bit pattern that is no code.
inline bool decode(const Code& code, std::uint64_t bits, unsigned& symbol, unsigned& length) {
    const std::uint16_t entry = code.table[bits & kTableMask];
    // A used entry cannot be zero, because its length is at least 1.
    if (entry != 0) {
        symbol = entry >> 4;
        length = entry & 15u;
        return true;
    }
    // `first` is the lowest code value of the current length and `index` the place of its symbol
    // in `symbols`; both follow the numbering buildCode gave.
    int value = 0, first = 0, index = 0;
    for (unsigned bitCount = 1; bitCount <= kMaxCodeBits; ++bitCount) {
        value |= static_cast<int>((bits >> (bitCount - 1)) & 1u);
        const int count = code.count[bitCount];
        // True when `value` is among this length's codes. With code lengths 1, 2, 2 and bits 1, 1:
        // at length 1, 1 - 1 is not below 0; at length 2, `value` is 3, `first` is 2 and 3 - 2 is
        // below 2, so the symbol is symbols[1 + 1].
        if (value - count < first) {
            symbol = code.symbols[static_cast<std::size_t>(index + (value - first))];
            length = bitCount;
            return true;
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return false;
}

// Built on first use and shared afterwards. All 288 lengths are needed for a complete set, though
// the last two symbols are refused as lengths in codedBlock.
const Code& fixedLiteralCode() {
    static const Code code = [] {
        std::array<std::uint8_t, 288> lengths{};
        for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        Code built;
        buildCode(built, lengths.data(), 288, false);
        return built;
    }();
    return code;
}

// 32 codes of 5 bits make a complete set; codedBlock refuses symbols 30 and 31.
const Code& fixedDistanceCode() {
    static const Code code = [] {
        std::array<std::uint8_t, 32> lengths{};
        lengths.fill(5);
        Code built;
        buildCode(built, lengths.data(), 32, false);
        return built;
    }();
    return code;
}

// A dynamic block's header after its 3 block bits: the two codes it defines.
MaybeError readDynamicHeader(BitReader& in, Code& literals, Code& distances) {
    unsigned literalCount = 0, distanceCount = 0, lengthCount = 0;
    if (!in.read(5, literalCount) || !in.read(5, distanceCount) || !in.read(4, lengthCount)) return truncated();
    literalCount += 257;
    distanceCount += 1;
    lengthCount += 4;
    // The 5-bit fields can reach 288 and 32. This limit also keeps the lengths within the 286 + 30
    // array below.
    if (literalCount > 286 || distanceCount > 30) return Error{"a deflate block declares too many codes"};

    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<std::uint8_t, 19> codeLengths{};
    // Lengths come in kOrder's sequence, and those not sent stay zero. The 4-bit count plus 4 is
    // at most 19, so kOrder is not overrun.
    for (unsigned i = 0; i < lengthCount; ++i) {
        unsigned length = 0;
        if (!in.read(3, length)) return truncated();
        codeLengths[kOrder[i]] = static_cast<std::uint8_t>(length);
    }
    Code lengthCode;
    if (!buildCode(lengthCode, codeLengths.data(), 19, false))
        return Error{"a deflate block has an invalid code length code"};

    // Literal and distance lengths share one array because a repeat may run from the first set
    // into the second.
    std::array<std::uint8_t, 286 + 30> lengths{};
    const unsigned total = literalCount + distanceCount;
    for (unsigned i = 0; i < total;) {
        // One peek serves both the symbol and its extra bits, at most 7 + 7 of them.
        const std::uint64_t bits = in.peek();
        unsigned symbol = 0, length = 0;
        if (!decode(lengthCode, bits, symbol, length)) return Error{"a deflate block has an invalid code length"};
        if (symbol < 16) {
            if (!in.consume(length)) return truncated();
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t repeated = 0;
        unsigned times = 0, extraBits = 0;
        if (symbol == 16) {
            if (i == 0) return Error{"a deflate block repeats a code length before the first"};
            repeated = lengths[i - 1];
            extraBits = 2;
            times = 3;
        } else {
            extraBits = symbol == 17 ? 3 : 7;
            times = symbol == 17 ? 3 : 11;
        }
        // Symbol 18 with extra bits worth 5 gives 11 + 5 = 16 zero lengths.
        times += static_cast<unsigned>((bits >> length) & ((1u << extraBits) - 1));
        if (!in.consume(length + extraBits)) return truncated();
        // `i` is below `total` here, so the subtraction cannot wrap, and the check keeps the fill
        // inside the declared lengths.
        if (times > total - i) return Error{"a deflate block repeats code lengths past its codes"};
        for (unsigned k = 0; k < times; ++k) lengths[i++] = repeated;
    }
    // Without symbol 256 the block could not end. At least 257 literal lengths are declared, so
    // this index is never a distance length.
    if (lengths[256] == 0) return Error{"a deflate block has no end-of-block code"};
    if (!buildCode(literals, lengths.data(), literalCount, true))
        return Error{"a deflate block has an invalid literal/length code"};
    if (!buildCode(distances, lengths.data() + literalCount, distanceCount, true))
        return Error{"a deflate block has an invalid distance code"};
    return std::nullopt;
}

// Walks the blocks counting output, and notes each target's symbol.
class EntryFinder {
public:
    // Keeps a reference to `targets`, which must outlive the finder.
    EntryFinder(std::string_view stream, const std::vector<std::uint32_t>& targets)
        : in_(stream, 0), targets_(targets) {
        entries_.reserve(targets.size());
        nextTarget_ = targets.empty() ? kNoTarget : targets.front();
    }

    // Moves the entries out at the end, so it is meant for one call per finder.
    Result<std::vector<EntryPoint>> run() {
        // To the end, not just the last target: a stream that is not deflate
        // throughout is refused, whatever the targets.
        while (!in_.atEnd()) {
            // Taken before the 3 block bits are read, since they count as part of the header in
            // headerBits_.
            blockBit_ = in_.position();
            unsigned isFinal = 0, type = 0;
            if (!in_.read(1, isFinal) || !in_.read(2, type)) return truncated();
            MaybeError failed;
            if (type == 0) {
                failed = storedBlock();
            } else if (type == 1) {
                headerBits_ = 3;
                failed = codedBlock(fixedLiteralCode(), fixedDistanceCode());
            } else if (type == 2) {
                failed = readDynamicHeader(in_, literals_, distances_);
                headerBits_ = static_cast<std::uint16_t>(in_.position() - blockBit_);
                if (!failed) failed = codedBlock(literals_, distances_);
            } else {
                return Error{"a deflate block of an invalid type"};
            }
            if (failed) return *failed;
            if (isFinal != 0) break;
        }
        // Some target was at or past the total output.
        if (nextTarget_ != kNoTarget) return Error{"the deflate stream ends before a target"};
        return std::move(entries_);
    }

private:
    static constexpr std::uint64_t kNoTarget = std::numeric_limits<std::uint64_t>::max();

    // The targets among the `length` bytes the symbol at `symbolBit` outputs.
    void note(std::uint64_t symbolBit, std::uint64_t length, bool eachByteItsOwn) {
        // One symbol can cover several targets, so this loops. A match of 10 bytes at output 100
        // with target 103 gives skip 3 at the match's own bit; a stored run there instead gives an
        // entry 24 bits further on with skip 0.
        while (nextTarget_ < output_ + length) {
            const std::uint64_t offset = nextTarget_ - output_;
            EntryPoint entry;
            entry.entryBit = static_cast<std::uint32_t>(symbolBit + (eachByteItsOwn ? offset * 8 : 0));
            entry.blockBit = static_cast<std::uint32_t>(blockBit_);
            entry.headerBits = headerBits_;
            entry.skip = static_cast<std::uint16_t>(eachByteItsOwn ? 0 : offset);
            entries_.push_back(entry);
            ++next_;
            nextTarget_ = next_ < targets_.size() ? targets_[next_] : kNoTarget;
        }
    }

    MaybeError storedBlock() {
        unsigned length = 0, complement = 0;
        if (!in_.alignToByte() || !in_.read(16, length) || !in_.read(16, complement)) return truncated();
        if (complement != (~length & 0xffffu)) return Error{"a stored deflate block's length does not match its complement"};
        headerBits_ = static_cast<std::uint16_t>(in_.position() - blockBit_);
        const std::uint64_t dataBit = in_.position();
        // Consumed before note runs, so no entry points into data that is cut short.
        if (!in_.consume(std::uint64_t{length} * 8)) return truncated();
        note(dataBit, length, true);
        output_ += length;
        return std::nullopt;
    }

    MaybeError codedBlock(const Code& literals, const Code& distances) {
        for (;;) {
            const std::uint64_t symbolBit = in_.position();
            std::uint64_t bits = in_.peek();
            unsigned symbol = 0, used = 0;
            if (!decode(literals, bits, symbol, used)) return Error{"a deflate block has an invalid literal/length"};
            std::uint64_t length = 1;
            // The end-of-block symbol outputs nothing, so it is never noted as an entry.
            if (symbol == 256) return in_.consume(used) ? MaybeError{} : truncated();
            if (symbol > 256) {
                symbol -= 257;
                if (symbol >= kLengthCodes) return Error{"a deflate block has an invalid length code"};
                bits >>= used;
                const unsigned extra = kLengthExtra[symbol];
                // Symbol 266 becomes index 9: base 13 with one extra bit, a length of 13 or 14.
                length = kLengthBase[symbol] + (bits & ((1u << extra) - 1));
                bits >>= extra;
                unsigned distance = 0, distanceBits = 0;
                // Distances are not checked against the output: the content
                // before the stream (the dictionary) is not known here.
                if (!decode(distances, bits, distance, distanceBits) || distance >= kDistanceCodes)
                    return Error{"a deflate block has an invalid distance code"};
                // The distance itself is not needed, so its extra bits are counted and skipped
                // without being read.
                used += extra + distanceBits + kDistanceExtra[distance];
            }
            if (!in_.consume(used)) return truncated();
            // `output_` must still be the count before this symbol, because note measures the skip
            // from it.
            if (output_ + length > nextTarget_) note(symbolBit, length, false);
            output_ += length;
        }
    }

    BitReader in_;
    const std::vector<std::uint32_t>& targets_;
    std::vector<EntryPoint> entries_;
    // Index in targets_ of the target held in nextTarget_.
    std::size_t next_ = 0;
    std::uint64_t nextTarget_ = kNoTarget;
    // Bytes output by the symbols walked so far; a target below it has already been noted.
    std::uint64_t output_ = 0;
    std::uint64_t blockBit_ = 0;
    std::uint16_t headerBits_ = 0;
    Code literals_;
    Code distances_;
};

// Bits in the order the inflater takes them.
class BitSequence {
public:
    // Takes the low `count` bits of `value`, lowest first, and ignores the rest.
    void put(std::uint64_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bits_.push_back(static_cast<unsigned char>((value >> i) & 1u));
    }

    // The odd bits go first through inflatePrime, the rest as whole bytes.
    EntryStart split() const {
        EntryStart start;
        start.leadBitCount = static_cast<int>(bits_.size() % 8);
        for (int i = 0; i < start.leadBitCount; ++i) start.leadBits |= unsigned{bits_[static_cast<std::size_t>(i)]} << i;
        for (std::size_t at = static_cast<std::size_t>(start.leadBitCount); at < bits_.size(); at += 8) {
            unsigned byte = 0;
            for (unsigned i = 0; i < 8; ++i) byte |= unsigned{bits_[at + i]} << i;
            start.bytes.push_back(static_cast<char>(byte));
        }
        return start;
    }

private:
    // One bit per element, each 0 or 1.
    std::vector<unsigned char> bits_;
};

}  // namespace

Result<std::vector<EntryPoint>> findEntryPoints(std::string_view stream, const std::vector<std::uint32_t>& targets) {
    // Bit positions are 32-bit.
    if (stream.size() > std::numeric_limits<std::uint32_t>::max() / 8) return Error{"the deflate stream is too long"};
    // The finder has one forward cursor; a target below the output already counted would make its
    // offset wrap around.
    for (std::size_t i = 1; i < targets.size(); ++i)
        if (targets[i] <= targets[i - 1]) return Error{"the targets in a deflate stream are not in increasing order"};
    return EntryFinder(stream, targets).run();
}

Result<EntryStart> entryStart(std::string_view header, const EntryPoint& entry, unsigned char entryByte) {
    // `header` starts at the byte holding blockBit, so positions in it keep the stream's byte
    // alignment, which alignToByte relies on.
    const std::uint64_t firstBit = entry.blockBit % 8;
    const std::uint64_t headerEnd = firstBit + entry.headerBits;
    if (std::uint64_t{entry.entryBit} < std::uint64_t{entry.blockBit} + entry.headerBits)
        return Error{"an entry point lies inside its block's header"};
    if (entry.headerBits < 3 || header.size() < (headerEnd + 7) / 8) return Error{"a deflate block header is too short"};
    BitReader in(header.substr(0, (headerEnd + 7) / 8), firstBit);
    unsigned isFinal = 0, type = 0;
    // The results of these reads can be ignored: at least 3 header bits are known to be present,
    // and a header that runs on past headerEnd shows up in the position check of its block type.
    in.read(1, isFinal);
    in.read(2, type);

    BitSequence sequence;
    if (type == 0) {
        unsigned length = 0, complement = 0;
        in.alignToByte();
        in.read(16, length);
        in.read(16, complement);
        if (in.position() != headerEnd) return Error{"a stored block's header of another length"};
        if (complement != (~length & 0xffffu)) return Error{"a stored deflate block's length does not match its complement"};
        // Bits from the start of the stored data to the entry. With a length of 100 and 24 bits,
        // the entry is 3 bytes in and 97 remain.
        const std::uint64_t intoData = entry.entryBit - (std::uint64_t{entry.blockBit} + entry.headerBits);
        if (intoData % 8 != 0 || intoData / 8 >= length) return Error{"an entry point outside its stored block"};
        // A stored block of what remains from the entry on.
        const std::uint64_t remaining = length - intoData / 8;
        sequence.put(isFinal, 1);
        sequence.put(0, 2);
        // Padding: 1 + 2 + 5 bits make a whole byte, so the new length starts on a byte boundary.
        // The sequence is 48 bits in all and needs no lead bits.
        sequence.put(0, 5);
        sequence.put(remaining, 16);
        sequence.put(~remaining & 0xffffu, 16);
        // The data is byte-aligned, so the entry byte belongs whole to the remaining content and
        // counts as its first byte.
        sequence.put(entryByte, 8);
        return sequence.split();
    }
    if (type == 1) {
        if (entry.headerBits != 3) return Error{"a fixed block's header of another length"};
    } else if (type == 2) {
        Code literals, distances;
        // Decoded only to check that the header is valid and ends where the entry says; the two
        // codes are then dropped.
        if (MaybeError failed = readDynamicHeader(in, literals, distances))
            return Error{"a dynamic block's header does not decode: " + failed->message};
        if (in.position() != headerEnd) return Error{"a dynamic block's header of another length"};
    } else {
        return Error{"a deflate block of an invalid type"};
    }
    // The header as it is, then the entry symbol's bits on.
    BitReader copy(header, firstBit);
    for (unsigned left = entry.headerBits; left > 0;) {
        // 32 bits at a time stays within the 57 that peek guarantees.
        const unsigned count = left < 32 ? left : 32;
        sequence.put(copy.peek(), count);
        copy.consume(count);
        left -= count;
    }
    // The lower bits of the entry byte belong to what comes before the symbol and must not reach
    // the inflater.
    const unsigned entryShift = entry.entryBit % 8;
    sequence.put(entryByte >> entryShift, 8 - entryShift);
    return sequence.split();
}

}  // namespace quivex::archive
