#pragma once
// What the build-time picture generators share: a picture as its file name, its size in points
// and how it is drawn; the rounded fill they all draw with; and the run of a generator's main,
// which writes every picture as a PNG at one pixel per point into the folder it is given.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

namespace picture_sheet {

struct Picture {
    std::string name;
    platform::Size size;
    std::function<void(platform::GraphicsContext&, platform::Size)> draw;
};

inline void fillRounded(platform::GraphicsContext& c, const platform::Rect& r, double radius,
                        const platform::Color& color) {
    c.setFillColor(color);
    c.fill(platform::BezierPath::roundedRect(r, radius));
}

inline bool writePicture(const std::filesystem::path& dir, const Picture& picture) {
    auto context = platform::GraphicsContext::makeImageContext(picture.size, false, 1);
    picture.draw(*context, picture.size);
    auto image = context->makeImage();
    return image && image->writePNG(dir / picture.name);
}

// The generator's main: the output folder is the only argument. Returns the exit status: 2 on
// a wrong argument count, 1 at the first picture that cannot be written.
inline int writeAll(int argc, char** argv, const std::vector<Picture>& all) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    for (const auto& picture : all) {
        if (!writePicture(argv[1], picture)) {
            std::fprintf(stderr, "cannot write %s into %s\n", picture.name.c_str(), argv[1]);
            return 1;
        }
    }
    return 0;
}

}  // namespace picture_sheet
