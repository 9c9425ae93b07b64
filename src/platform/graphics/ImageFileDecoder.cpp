#include "platform/graphics/ImageFileDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "platform/graphics/BMPFileCheck.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/ImageLimits.h"

namespace platform {

namespace {

// libtiff refuses any single allocation above this (a strip, a tile, a tag's values), whatever
// the file declares: the largest picture allowed needs 64 MB for its raster.
constexpr tmsize_t kMaxTiffAllocation = tmsize_t(128) << 20;

std::optional<Bytes> readPictureFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct GifSource {
    const Bytes& data;
    size_t offset = 0;
};

int readGif(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t count = std::min(static_cast<size_t>(std::max(length, 0)), source->data.size() - source->offset);
    if (count > 0) std::memcpy(out, source->data.data() + source->offset, count);
    source->offset += count;
    return static_cast<int>(count);
}

constexpr int kGraphicControlLength = 4;
constexpr GifByteType kTransparentColourFlag = 0x01;

// Reads an extension block and its sub-blocks; a graphic control block sets the transparent
// colour index of the picture that follows it (none when its flag is clear).
bool readGifExtension(GifFileType* gif, std::optional<int>& transparentIndex) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    // block[0] is the sub-block's length; then the flags, the delay (2 bytes) and the index.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= kGraphicControlLength)
        transparentIndex = (block[1] & kTransparentColourFlag) ? std::optional<int>(block[4]) : std::nullopt;
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

// The first picture's rows in display order; an interlaced picture stores every eighth row
// from 0, every eighth from 4, every fourth from 2, then every second from 1.
std::optional<std::vector<GifPixelType>> readGifRows(GifFileType* gif, int width, int height, bool interlaced) {
    std::vector<GifPixelType> indices(static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto readRow = [&](int y) {
        return DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_OK;
    };
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (!readRow(y)) return std::nullopt;
        return indices;
    }
    constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            if (!readRow(y)) return std::nullopt;
    return indices;
}

// The picture is placed on its logical screen, which starts transparent, at the offset the
// picture declares; parts of the picture outside the screen are cut off. A screen past the
// decoding limits (or of no size) is never allocated: the picture then stands alone.
std::shared_ptr<Image> gifPicture(GifFileType* gif, std::optional<int> transparentIndex) {
    if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;
    const GifImageDesc& desc = gif->Image;
    const int width = desc.Width, height = desc.Height;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || width <= 0 || height <= 0 || !ImageLimits::decodable(width, height)) return nullptr;
    const auto indices = readGifRows(gif, width, height, desc.Interlace);
    if (!indices) return nullptr;
    const bool onScreen = gif->SWidth > 0 && gif->SHeight > 0 && ImageLimits::decodable(gif->SWidth, gif->SHeight);
    const int canvasWidth = onScreen ? gif->SWidth : width, canvasHeight = onScreen ? gif->SHeight : height;
    const int left = onScreen ? desc.Left : 0, top = onScreen ? desc.Top : 0;
    std::vector<uint8_t> rgba(static_cast<size_t>(canvasWidth) * static_cast<size_t>(canvasHeight) * 4, 0);
    for (int y = 0; y < height && top + y < canvasHeight; ++y) {
        for (int x = 0; x < width && left + x < canvasWidth; ++x) {
            const int index = (*indices)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (index == transparentIndex) continue;
            const GifColorType colour = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
            uint8_t* pixel = &rgba[(static_cast<size_t>(top + y) * static_cast<size_t>(canvasWidth) +
                                    static_cast<size_t>(left + x)) * 4];
            pixel[0] = colour.Red;
            pixel[1] = colour.Green;
            pixel[2] = colour.Blue;
            pixel[3] = 255;
        }
    }
    return Image::fromPixels(canvasWidth, canvasHeight, rgba);
}

// Only the first picture is decoded, record by record: its declared size is checked before
// anything is allocated for it, and the pictures after it are never read.
std::shared_ptr<Image> decodeGIF(const Bytes& data) {
    GifSource source{data};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, readGif, &error);
    if (!gif) return nullptr;
    std::shared_ptr<Image> image;
    std::optional<int> transparentIndex;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    while (DGifGetRecordType(gif, &record) == GIF_OK) {
        if (record == IMAGE_DESC_RECORD_TYPE) {
            image = gifPicture(gif, transparentIndex);
            break;
        }
        if (record != EXTENSION_RECORD_TYPE || !readGifExtension(gif, transparentIndex)) break;
    }
    DGifCloseFile(gif, &error);
    return image;
}

std::shared_ptr<Image> tiffPicture(TIFF* tiff) {
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (!ImageLimits::decodable(width, height)) return nullptr;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
    // Stops at the first strip or tile that cannot be read: a truncated file is refused, not
    // returned with its missing part blank.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 1)) return nullptr;
    std::vector<uint8_t> rgba(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        rgba[i * 4] = static_cast<uint8_t>(TIFFGetR(raster[i]));
        rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
        rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
        rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
    }
    return Image::fromPixels(static_cast<int>(width), static_cast<int>(height), rgba);
}

// libtiff reads the bytes in memory through these.
struct TiffSource {
    const Bytes& data;
    toff_t offset = 0;
};

tmsize_t readTiff(thandle_t handle, void* out, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    if (size <= 0 || source->offset >= source->data.size()) return 0;
    const size_t count = std::min(static_cast<size_t>(size), static_cast<size_t>(source->data.size() - source->offset));
    std::memcpy(out, source->data.data() + source->offset, count);
    source->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeTiff(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekTiff(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    const toff_t base = whence == SEEK_CUR ? source->offset : whence == SEEK_END ? source->data.size() : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
    source->offset = base + offset;
    return source->offset;
}

int closeTiff(thandle_t) { return 0; }
toff_t sizeTiff(thandle_t handle) { return static_cast<TiffSource*>(handle)->data.size(); }
int mapTiff(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapTiff(thandle_t, tdata_t, toff_t) {}

std::shared_ptr<Image> decodeTIFF(const Bytes& data) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TiffSource source{data};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocation);
    TIFF* tiff = TIFFClientOpenExt("memory", "rm", &source, readTiff, writeTiff, seekTiff, closeTiff, sizeTiff,
                                   mapTiff, unmapTiff, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return nullptr;
    auto image = tiffPicture(tiff);
    TIFFClose(tiff);
    return image;
}

// gdk-pixbuf fills the rows a short file lacks with blank pixels, so the file is checked for
// a size within the limits and all its rows first.
std::shared_ptr<Image> decodeBMP(const Bytes& data) {
    if (!BMPFileCheck::holdsWholePicture(data)) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", nullptr);
    if (!loader) return nullptr;
    GError* error = nullptr;
    const bool loaded = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &error) &&
                        gdk_pixbuf_loader_close(loader, &error);
    if (error) g_error_free(error);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::shared_ptr<Image> image;
    if (pixbuf) {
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
        image = Image::fromPixels(width, height, rgba);
    }
    g_object_unref(loader);
    return image;
}

// PNG and JPEG go through the image class's own libpng and libjpeg readers, which tell the
// two apart by their signature; the file must be of the format asked for.
std::shared_ptr<Image> decodeBySignature(const Bytes& data, ImageFileType type) {
    const bool png = data.size() > 8 && data[0] == 0x89 && data[1] == 'P';
    const bool jpeg = data.size() > 3 && data[0] == 0xFF && data[1] == 0xD8;
    if ((type == ImageFileType::PNG && !png) || (type == ImageFileType::JPEG && !jpeg)) return nullptr;
    return Image::fromData(data);
}

std::shared_ptr<Image> decodeAs(const Bytes& data, ImageFileType type) {
    switch (type) {
        case ImageFileType::PNG:
        case ImageFileType::JPEG: return decodeBySignature(data, type);
        case ImageFileType::GIF: return decodeGIF(data);
        case ImageFileType::BMP: return decodeBMP(data);
        case ImageFileType::TIFF: return decodeTIFF(data);
    }
    return nullptr;
}

bool startsWith(const Bytes& data, std::initializer_list<uint8_t> signature) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

// The format the bytes' signature names among those the image class does not read itself;
// none for any other bytes.
std::optional<ImageFileType> fileOnlyFormatOf(const Bytes& data) {
    if (startsWith(data, {'G', 'I', 'F', '8'})) return ImageFileType::GIF;
    if (startsWith(data, {'B', 'M'})) return ImageFileType::BMP;
    if (startsWith(data, {'I', 'I', 42, 0}) || startsWith(data, {'M', 'M', 0, 42})) return ImageFileType::TIFF;
    return std::nullopt;
}

// The limits keep every allocation here small; a machine short of memory still gets a
// refusal, not an exception.
template <typename Decode>
std::shared_ptr<Image> refusingOnShortMemory(Decode decode) {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<Image> ImageFileDecoder::decode(const std::filesystem::path& path, ImageFileType type) {
    return refusingOnShortMemory([&]() -> std::shared_ptr<Image> {
        const auto data = readPictureFile(path);
        return data ? decodeAs(*data, type) : nullptr;
    });
}

std::shared_ptr<Image> ImageFileDecoder::decodeData(const Bytes& data) {
    const auto type = fileOnlyFormatOf(data);
    if (!type) return nullptr;
    return refusingOnShortMemory([&] { return decodeAs(data, *type); });
}

}  // namespace platform
