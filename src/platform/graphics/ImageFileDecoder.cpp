#include "platform/graphics/ImageFileDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

namespace {

std::shared_ptr<Image> decodeGIF(const std::filesystem::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return nullptr;
    std::shared_ptr<Image> image;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        const int width = frame.ImageDesc.Width, height = frame.ImageDesc.Height;
        if (map && width > 0 && height > 0) {
            std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
            for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
                const int index = frame.RasterBits[i];
                const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
                rgba[i * 4] = colour.Red;
                rgba[i * 4 + 1] = colour.Green;
                rgba[i * 4 + 2] = colour.Blue;
                rgba[i * 4 + 3] = 255;
            }
            image = Image::fromPixels(width, height, rgba);
        }
    }
    DGifCloseFile(gif, &error);
    return image;
}

std::shared_ptr<Image> decodeTIFF(const std::filesystem::path& path) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return nullptr;
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::shared_ptr<Image> image;
    if (width > 0 && height > 0) {
        std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
        if (TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            std::vector<uint8_t> rgba(raster.size() * 4);
            for (size_t i = 0; i < raster.size(); ++i) {
                rgba[i * 4] = static_cast<uint8_t>(TIFFGetR(raster[i]));
                rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
                rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
                rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
            }
            image = Image::fromPixels(static_cast<int>(width), static_cast<int>(height), rgba);
        }
    }
    TIFFClose(tiff);
    return image;
}

std::shared_ptr<Image> decodeBMP(const std::filesystem::path& path) {
    GError* error = nullptr;
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
    if (!format || std::string(gdk_pixbuf_format_get_name(format)) != "bmp") return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (error) g_error_free(error);
    if (!pixbuf) return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(x) * channels;
            uint8_t* o = rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = channels == 4 ? p[3] : 255;
        }
    g_object_unref(pixbuf);
    return Image::fromPixels(width, height, rgba);
}

// PNG and JPEG go through the image class's own libpng and libjpeg readers, which tell the
// two apart by their signature; the file must be of the format asked for.
std::shared_ptr<Image> decodeBySignature(const std::filesystem::path& path, ImageFileType type) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool png = data.size() > 8 && data[0] == 0x89 && data[1] == 'P';
    const bool jpeg = data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8;
    if ((type == ImageFileType::PNG && !png) || (type == ImageFileType::JPEG && !jpeg)) return nullptr;
    return Image::fromData(data);
}

}  // namespace

std::shared_ptr<Image> ImageFileDecoder::decode(const std::filesystem::path& path, ImageFileType type) {
    switch (type) {
        case ImageFileType::PNG:
        case ImageFileType::JPEG: return decodeBySignature(path, type);
        case ImageFileType::GIF: return decodeGIF(path);
        case ImageFileType::BMP: return decodeBMP(path);
        case ImageFileType::TIFF: return decodeTIFF(path);
    }
    return nullptr;
}

}  // namespace platform
