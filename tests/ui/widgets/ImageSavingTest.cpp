// Images written in each of the five formats and read back by that format's own decoder;
// paths refused; the album's outcome told after its write.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/ImageFileDecoder.h"
#include "platform/graphics/SavedPhotosAlbum.h"
#include "platform/ui/UIDriver.h"
#include "ui/widgets/ImageSaving.h"

using namespace platform;
using pos::ImageSaving;

namespace {

// Writes a gradient picture through the saving functions and checks the outcome on disk. Each
// format goes from its type number to a UTI, an extension and a file, and then back through the
// decoder for that format. Input that cannot be written must give false. The album answers through
// a callback instead, so its test has to run the main loop until the answer arrives.
std::shared_ptr<Image> gradientPicture(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 200;
            p[3] = 255;
        }
    return Image::fromPixels(width, height, rgba);
}

}  // namespace

TEST(ImageSavingTest, EachFormatIsWrittenAndReadBackAtItsSize) {
    // The sides are odd and unequal, so swapped or rounded dimensions would show when the file is
    // read back.
    auto picture = gradientPicture(37, 23);
    const std::vector<std::pair<int, std::string>> formats{
        {ImageSaving::PNG, "png"}, {ImageSaving::JPEG, "jpeg"}, {ImageSaving::GIF, "gif"},
        {ImageSaving::BMP, "bmp"}, {ImageSaving::TIFF, "tiff"}};
    for (auto [type, extension] : formats) {
        const std::string uti = ImageSaving::utiForType(type);
        // Ties the two lookups together: the UTI found for a type must lead to the extension
        // listed beside it.
        EXPECT_EQ(ImageSaving::extensionForUTI(uti), extension);
        auto path = UIDriver::outputPath("saved." + extension);
        ASSERT_TRUE(ImageSaving::saveToPath(*picture, path, type, std::nullopt)) << extension;
        // The cast relies on ImageFileType numbering the formats as ImageSaving does.
        auto back = ImageFileDecoder::decode(path, static_cast<ImageFileType>(type));
        ASSERT_TRUE(back) << extension;
        EXPECT_EQ(back->pixelWidth(), 37) << extension;
        EXPECT_EQ(back->pixelHeight(), 23) << extension;
        // The colours survive closely (JPEG and GIF approximate).
        const Pixel p = back->pixel(20, 11);
        // Blue is 200 everywhere and gets a narrow tolerance. Red follows the gradient, 20 * 255 /
        // 37 = 137, and gets a wider one for the lossy formats.
        EXPECT_NEAR(p.b, 200, 12) << extension;
        EXPECT_NEAR(p.r, 20 * 255 / 37, 24) << extension;
        // A file of another format is not taken for this one.
        const auto other = static_cast<ImageFileType>((type + 1) % 5);
        EXPECT_FALSE(ImageFileDecoder::decode(path, other)) << extension;
    }
}

TEST(ImageSavingTest, TypesAndPathsThatCannotBeWrittenAreRefused) {
    auto picture = gradientPicture(4, 4);
    EXPECT_FALSE(ImageSaving::saveToPath(*picture, std::nullopt));
    EXPECT_FALSE(ImageSaving::saveToURL(*picture, std::nullopt));
    // A URL that parses well but names no local file is refused too.
    EXPECT_FALSE(ImageSaving::saveToURL(*picture, URL::parse("https://example.invalid/a.png")));
    // A folder that is a file.
    ASSERT_TRUE(ImageSaving::saveToPath(*picture, UIDriver::outputPath("plain.png")));
    // Counts from PNG to TIFF, so the type constants have to stay consecutive for each format to
    // be tried.
    for (int type = ImageSaving::PNG; type <= ImageSaving::TIFF; ++type)
        EXPECT_FALSE(ImageSaving::saveToPath(*picture, UIDriver::outputPath("plain.png") / "a", type, std::nullopt)) << type;
    // A UTI that is not one of the image formats is refused, whereas an unknown type number, as
    // below, falls back to PNG.
    EXPECT_FALSE(ImageSaving::saveToPath(*picture, UIDriver::outputPath("a.x"), std::string("public.mpeg"), std::nullopt));
    EXPECT_EQ(ImageSaving::utiForType(7), "public.png");
    EXPECT_EQ(ImageSaving::utiForType(-1), "public.png");
    EXPECT_EQ(ImageSaving::extensionForUTI(std::nullopt), std::nullopt);
    EXPECT_EQ(ImageSaving::extensionForUTI(std::string("public.jpeg")), "jpeg");
}

TEST(ImageSavingTest, AlbumReportsOnceAfterTheFileIsWritten) {
    std::vector<bool> outcomes;
    // Stays empty until the callback runs, which keeps "never told" apart from "told with no file
    // there".
    std::optional<bool> fileThereWhenTold;
    // The callback writes to this test's locals by reference, so the test has to wait for it
    // before it returns.
    ImageSaving::saveToPhotosAlbum(gradientPicture(8, 8), [&](bool saved) {
        outcomes.push_back(saved);
        std::error_code ec;
        size_t files = 0;
        // With the error code, a folder that cannot be opened gives an empty range instead of
        // throwing, and the count stays 0.
        for (auto& entry : std::filesystem::directory_iterator(SavedPhotosAlbum::folder(), ec)) files += entry.is_regular_file();
        fileThereWhenTold = files > 0;
    });
    EXPECT_TRUE(outcomes.empty());  // told only after the write, on the main queue
    // The main loop has to be run here for the callback to arrive. After 30 seconds the wait gives
    // up with false.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !outcomes.empty(); }, seconds(30)));
    EXPECT_EQ(outcomes, std::vector<bool>{true});
    EXPECT_EQ(fileThereWhenTold, true);

    // A missing picture is reported as a failure through the same callback, not passed over in
    // silence. The second entry must be false, so a repeated success from the first save would not
    // pass for it.
    ImageSaving::saveToPhotosAlbum(nullptr, [&](bool saved) { outcomes.push_back(saved); });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return outcomes.size() == 2; }, seconds(30)));
    EXPECT_EQ(outcomes.back(), false);
}
