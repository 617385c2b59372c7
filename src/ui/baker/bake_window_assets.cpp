// Build-time baker: rasterizes the window's font atlas and squeezes the
// background picture to the window's size once, so the launcher starts with
// neither step. Runs on the build host, also for the Windows build.
//   quivex-window-baker REGULAR.ttf BOLD.ttf BACKGROUND.png ATLAS_OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/atlas_layout.h"
#include "ui/background.h"
#include "ui/baked_atlas.h"
#include "ui/window_assets.h"

namespace {

std::vector<unsigned char> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

template <class Bytes>
void writeFile(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quivex::ui;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s REGULAR.ttf BOLD.ttf BACKGROUND.png ATLAS_OUT\n", argv[0]);
        return 2;
    }
    try {
        const auto regular = readFile(argv[1]);
        const auto bold = readFile(argv[2]);
        const auto png = readFile(argv[3]);

        auto picture = decodePngResized(png.data(), png.size(), kBakedWidth, kBakedHeight);
        if (!picture) throw std::runtime_error(picture.error().message);

        ImFontAtlas atlas;
        const FontFiles files{regular.data(), regular.size(), bold.data(), bold.size()};
        const AtlasContent content = addAtlasContent(atlas, files, kBakedScale, kBakedWidth, kBakedHeight);
        if (!atlas.Build()) throw std::runtime_error("the font atlas cannot be built");
        moveReplacementGlyph(atlas);
        placePicture(atlas, content.backgroundRect, *picture);
        writeFile(argv[4], serializeAtlas(atlas));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quivex-window-baker: %s\n", e.what());
        return 1;
    }
    return 0;
}
