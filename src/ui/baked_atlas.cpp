/*
 * Turns a built font atlas into a flat run of bytes and restores an atlas from it. The format has
 * no field names or offsets, so serializeAtlas and loadBakedAtlas must handle the same fields,
 * with the same widths, in the same order. Loading first parses and checks the whole input into
 * temporary vectors against the atlas' own configuration, and only then installs sizes, rectangles
 * and glyphs. The pixels come last and are not copied: the caller gets a pointer into the input.
 */
#include "ui/baked_atlas.h"

#include <imgui_internal.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quivex::ui {
namespace {

// Fixed-size fields in the byte order of the machine; both the build host and
// the launcher's targets are little-endian.
constexpr std::string_view kMagic = "QVXATLS1";
constexpr std::uint32_t kMaxSide = 16384;  // OpenGL textures are no larger

// Appends values as raw bytes, without padding between them. The type of the argument decides the
// width of the field, which is why callers name std::uint32_t where ImGui's own type is an int or
// a ImWchar.
class Writer {
public:
    template <class T>
    void put(T value) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        out_.insert(out_.end(), bytes, bytes + sizeof value);
    }
    void putBytes(const unsigned char* bytes, std::size_t size) { out_.insert(out_.end(), bytes, bytes + size); }
    // Moves the buffer out, so it is the last call on a Writer.
    std::vector<unsigned char> take() { return std::move(out_); }

private:
    std::vector<unsigned char> out_;
};

// Walks the input without copying it. pos_ never passes size_, so size_ - pos_ cannot wrap around,
// and a read that does not fit fails without moving the position.
class Reader {
public:
    Reader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    template <class T>
    bool get(T& value) {
        if (size_ - pos_ < sizeof value) return false;
        // A field may start at any offset, so it is copied out rather than read through a cast
        // pointer.
        std::memcpy(&value, bytes_ + pos_, sizeof value);
        pos_ += sizeof value;
        return true;
    }
    const unsigned char* take(std::size_t size) {
        if (size_ - pos_ < size) return nullptr;
        pos_ += size;
        return bytes_ + pos_ - size;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Flattens the zero-terminated list of first and last code points: {0x20, 0xFF, 0} gives two
// entries, the terminator left out. A null list gives none.
std::vector<std::uint32_t> rangesOf(const ImFontConfig& config) {
    std::vector<std::uint32_t> ranges;
    for (const ImWchar* r = config.GlyphRanges; r && *r; ++r) ranges.push_back(*r);
    return ranges;
}

// Filled field by field from the input, so the layout of this struct is not part of the format.
struct BakedGlyph {
    std::uint32_t codepoint;
    float advance, x0, y0, x1, y1, u0, v0, u1, v1;
};

struct BakedFont {
    float ascent = 0, descent = 0;
    std::uint32_t fallback = 0;
    std::vector<BakedGlyph> glyphs;
};

struct BakedRect {
    std::uint16_t width, height, x, y;
};

// Reads the font's identity and checks it against the atlas' configuration.
bool readMatchingConfig(Reader& in, const ImFontConfig& config) {
    float size = 0;
    std::uint32_t dataSize = 0, rangeCount = 0;
    if (!in.get(size) || !in.get(dataSize) || !in.get(rangeCount)) return false;
    // The size is compared exactly: it was stored bit for bit, and glyphs rasterized for another
    // scale would not fit this atlas.
    if (size != config.SizePixels || dataSize != static_cast<std::uint32_t>(config.FontDataSize)) return false;
    const auto expected = rangesOf(config);
    if (rangeCount != expected.size()) return false;
    for (std::uint32_t bound : expected) {
        std::uint32_t baked = 0;
        if (!in.get(baked) || baked != bound) return false;
    }
    // A merging config shares its font with an earlier one, while the format stores a font's full
    // glyph list for each config; accepting one would add the same glyphs twice.
    return !config.MergeMode;
}

}  // namespace

std::vector<unsigned char> serializeAtlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Comes before the other fields are read, because ImGui builds an atlas that has no pixels
    // yet, and rectangles and glyphs have their final values only after that.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    Writer out;
    out.putBytes(reinterpret_cast<const unsigned char*>(kMagic.data()), kMagic.size());
    out.put<std::uint32_t>(atlas.Flags);
    out.put<std::uint32_t>(width);
    out.put<std::uint32_t>(height);
    out.put<std::uint32_t>(atlas.CustomRects.Size);
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        // loadBakedAtlas reads these four in this order: size first, then position.
        for (std::uint16_t v : {r.Width, r.Height, r.X, r.Y}) out.put(v);
    }
    out.put<std::uint32_t>(atlas.ConfigData.Size);
    for (const ImFontConfig& config : atlas.ConfigData) {
        out.put(config.SizePixels);
        out.put<std::uint32_t>(config.FontDataSize);
        const auto ranges = rangesOf(config);
        out.put<std::uint32_t>(ranges.size());
        for (std::uint32_t bound : ranges) out.put(bound);
        const ImFont& font = *config.DstFont;
        out.put(font.Ascent);
        out.put(font.Descent);
        out.put<std::uint32_t>(font.FallbackChar);
        out.put<std::uint32_t>(font.Glyphs.Size);
        for (const ImFontGlyph& g : font.Glyphs) {
            out.put<std::uint32_t>(g.Codepoint);
            for (float v : {g.AdvanceX, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1}) out.put(v);
        }
    }
    // Written last, so the loader can return the tail of the input as the pixels and check that
    // nothing follows.
    out.putBytes(pixels, static_cast<std::size_t>(width) * height * 4);
    return out.take();
}

const unsigned char* loadBakedAtlas(ImFontAtlas& atlas, const unsigned char* bytes, std::size_t size) {
    // Registers ImGui's own rectangles (white pixel, lines) as a build would.
    ImFontAtlasBuildInit(&atlas);

    Reader in(bytes, size);
    const unsigned char* magic = in.take(kMagic.size());
    if (!magic || std::memcmp(magic, kMagic.data(), kMagic.size()) != 0) return nullptr;
    std::uint32_t flags = 0, width = 0, height = 0, rectCount = 0, fontCount = 0;
    if (!in.get(flags) || !in.get(width) || !in.get(height) || !in.get(rectCount)) return nullptr;
    // Zero sides are refused because 1 / TexWidth and 1 / TexHeight are computed further down.
    if (flags != static_cast<std::uint32_t>(atlas.Flags) || width == 0 || height == 0) return nullptr;
    if (width > kMaxSide || height > kMaxSide) return nullptr;
    // Checked before the vector is sized, so a damaged count cannot cause a large allocation. The
    // atlas' count includes the rectangles ImGui has just registered.
    if (rectCount != static_cast<std::uint32_t>(atlas.CustomRects.Size)) return nullptr;
    std::vector<BakedRect> rects(rectCount);
    for (std::uint32_t i = 0; i < rectCount; ++i) {
        BakedRect& r = rects[i];
        if (!in.get(r.width) || !in.get(r.height) || !in.get(r.x) || !in.get(r.y)) return nullptr;
        const ImFontAtlasCustomRect& wanted = atlas.CustomRects[i];
        if (r.width != wanted.Width || r.height != wanted.Height) return nullptr;
        // The 16-bit values are added as int, so a sum such as 65535 + 1 does not wrap to 0 and
        // pass.
        if (r.x + r.width > width || r.y + r.height > height) return nullptr;
    }
    if (!in.get(fontCount) || fontCount != static_cast<std::uint32_t>(atlas.ConfigData.Size)) return nullptr;
    std::vector<BakedFont> fonts(fontCount);
    for (std::uint32_t f = 0; f < fontCount; ++f) {
        std::uint32_t glyphCount = 0;
        if (!readMatchingConfig(in, atlas.ConfigData[f])) return nullptr;
        if (!in.get(fonts[f].ascent) || !in.get(fonts[f].descent) || !in.get(fonts[f].fallback) ||
            !in.get(glyphCount) || fonts[f].fallback > IM_UNICODE_CODEPOINT_MAX) {
            return nullptr;
        }
        // A glyph takes 40 bytes, a code point and nine floats, so a count above the input's size
        // must be wrong. It is refused before the resize.
        if (glyphCount > size) return nullptr;
        fonts[f].glyphs.resize(glyphCount);
        for (BakedGlyph& g : fonts[f].glyphs) {
            if (!in.get(g.codepoint) || g.codepoint > IM_UNICODE_CODEPOINT_MAX) return nullptr;
            for (float* v : {&g.advance, &g.x0, &g.y0, &g.x1, &g.y1, &g.u0, &g.v0, &g.u1, &g.v1}) {
                if (!in.get(*v)) return nullptr;
            }
        }
    }
    // With both sides at most 16384 the pixels take at most 1,073,741,824 bytes, which fits even a
    // 32-bit size_t.
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    const unsigned char* pixels = in.take(pixelCount * 4);
    if (!pixels || !in.atEnd()) return nullptr;

    // All checks have passed, and nothing below returns early. Pixels the atlas may still hold are
    // freed before the pointer is replaced.
    atlas.ClearTexData();
    atlas.TexWidth = static_cast<int>(width);
    atlas.TexHeight = static_cast<int>(height);
    atlas.TexUvScale = ImVec2(1.0f / atlas.TexWidth, 1.0f / atlas.TexHeight);
    // ImGui draws its own rectangles (white pixel, lines) into the atlas'
    // pixels while it finishes; the baked pixels hold them already, so they go
    // to scratch memory, of which only those rows are ever touched.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixelCount));
    // The positions must be in place before ImFontAtlasBuildFinish, which works out the texture
    // coordinates of ImGui's own rectangles from them.
    for (std::uint32_t i = 0; i < rectCount; ++i) {
        atlas.CustomRects[i].X = rects[i].x;
        atlas.CustomRects[i].Y = rects[i].y;
    }
    for (std::uint32_t f = 0; f < fontCount; ++f) {
        ImFontConfig& config = atlas.ConfigData[f];
        // Clears the font's earlier glyphs and sets its metrics, so it has to run before the first
        // AddGlyph.
        ImFontAtlasBuildSetupFont(&atlas, config.DstFont, &config, fonts[f].ascent, fonts[f].descent);
        // Set before the finish, where the lookup table is built and the fallback glyph is looked
        // up.
        config.DstFont->FallbackChar = static_cast<ImWchar>(fonts[f].fallback);
        // The glyphs were stored as built, spacing included: added as they are.
        for (const BakedGlyph& g : fonts[f].glyphs) {
            config.DstFont->AddGlyph(nullptr, static_cast<ImWchar>(g.codepoint), g.x0, g.y0, g.x1, g.y1, g.u0, g.v0,
                                     g.u1, g.v1, g.advance);
        }
    }
    // ImGui's own rectangles, lookup tables; the atlas counts as built.
    ImFontAtlasBuildFinish(&atlas);
    // Frees the scratch memory. The returned pointer leads into `bytes`, which must stay alive
    // until the pixels have been used.
    atlas.ClearTexData();
    return pixels;
}

}  // namespace quivex::ui
