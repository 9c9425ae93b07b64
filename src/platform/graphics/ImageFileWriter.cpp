/*
 * Encodes an image as PNG, JPEG, GIF, BMP or TIFF at a given path, and maps the formats to their
 * type identifiers and file extensions. The public write checks the size and path, settles the
 * background colour and hands over to one function per format. JPEG, GIF and BMP take their pixels
 * from flattenedRGB, which mixes alpha into that background, while PNG and TIFF keep the alpha
 * channel. A static table answers the identifier lookups. Failures come back as false, including
 * those that a buffered write reveals when the file is closed.
 */
#include "platform/graphics/ImageFileWriter.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/graphics/Image.h"

namespace platform {

namespace {

// The first extension is the preferred one, since extensionsForIdentifier returns the list in this
// order.
struct FileTypeEntry {
    ImageFileType type;
    const char* identifier;
    std::vector<std::string> extensions;
};

// Built on the first call and shared afterwards. The three lookups scan it from the top, so a new
// format needs a row here as well as a case in write.
const std::vector<FileTypeEntry>& fileTypeTable() {
    static const std::vector<FileTypeEntry> table{
        {ImageFileType::PNG, "public.png", {"png"}},
        {ImageFileType::JPEG, "public.jpeg", {"jpeg", "jpg", "jpe"}},
        {ImageFileType::GIF, "com.compuserve.gif", {"gif"}},
        {ImageFileType::BMP, "com.microsoft.bmp", {"bmp", "dib"}},
        {ImageFileType::TIFF, "public.tiff", {"tiff", "tif"}},
    };
    return table;
}

// Rows of red, green and blue, the image laid over an opaque background.
std::vector<uint8_t> flattenedRGB(const Image& image, const Color& background) {
    // The blend expects colour channels not premultiplied by alpha. Each is weighted by alpha, the
    // background by the rest, and 0.5 is added so that the cast rounds instead of cutting off. Red
    // 200 at alpha 128 over white gives 100.39 + 127 + 0.5 = 227.89, stored as 227.
    const std::vector<uint8_t> rgba = image.rgbaPixels();
    std::vector<uint8_t> rgb(rgba.size() / 4 * 3);
    const double under[3] = {background.red * 255, background.green * 255, background.blue * 255};
    for (size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3) {
        const double alpha = rgba[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            rgb[o + static_cast<size_t>(c)] =
                static_cast<uint8_t>(rgba[i + static_cast<size_t>(c)] * alpha + under[c] * (1 - alpha) + 0.5);
    }
    return rgb;
}

// The manager must stay the first member: libjpeg hands back a pointer to it, and jpegWriteFail
// casts that pointer to the whole struct to reach the jump buffer.
struct JpegWriteError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's default error_exit ends the process, and a replacement must not return to the library,
// hence the jump back into writeJPEG.
void jpegWriteFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegWriteError*>(info->err)->jump, 1); }

bool writeJPEG(const Image& image, const std::filesystem::path& path, const Color& background) {
    // Made before setjmp, so that a jump back does not skip the vector's destructor.
    std::vector<uint8_t> rgb = flattenedRGB(image, background);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    // Zeroed so that jpeg_destroy_compress finds no memory manager to release if creation itself
    // fails.
    jpeg_compress_struct info{};
    JpegWriteError error{};
    // The error handler is installed before jpeg_create_compress because creation can already
    // report an error.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegWriteFail;
    // Any libjpeg error below lands here with a non-zero value; the codec's memory and the file
    // are released on this path, since the normal cleanup is skipped.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.pixelWidth());
    info.image_height = static_cast<JDIMENSION>(image.pixelHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they come after it, and the quality comes after
    // them because they would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(image.pixelWidth()) * 3;
    // jpeg_write_scanlines advances next_scanline itself, which both ends the loop and picks the
    // next row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = rgb.data() + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The last buffered bytes may reach the disk only here, so a full disk can show up as a
    // failing fclose.
    return std::fclose(file) == 0;
}

bool writeGIF(const Image& image, const std::filesystem::path& path, const Color& background) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    const std::vector<uint8_t> rgb = flattenedRGB(image, background);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // giflib's quantizer takes the channels as three separate planes, so the packed RGB is split
    // first.
    std::vector<GifByteType> red(count), green(count), blue(count), indexes(count);
    for (size_t i = 0; i < count; ++i) {
        red[i] = rgb[i * 3];
        green[i] = rgb[i * 3 + 1];
        blue[i] = rgb[i * 3 + 2];
    }
    // In: the most colours allowed; out: the number used. Quantizing precedes opening the file, so
    // a failure here leaves the path untouched.
    int colours = 256;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(static_cast<unsigned>(width), static_cast<unsigned>(height), &colours, red.data(),
                          green.data(), blue.data(), indexes.data(), palette.data()) == GIF_ERROR)
        return false;
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) return false;
    // The map is made with all 256 entries even when fewer colours were used, because giflib
    // accepts only powers of two; the indexes stay valid either way.
    ColorMapObject* map = GifMakeMapObject(256, palette.data());
    bool ok = map && EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(width), width) == GIF_OK;
    // The screen descriptor holds its own copy of the map, so this one is freed here whether or
    // not the writing succeeded.
    if (map) GifFreeMapObject(map);
    // The close runs even after a failed line, because it also releases the giflib handle.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    return ok && closed;
}

bool writeBMP(const Image& image, const std::filesystem::path& path, const Color& background) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    std::vector<uint8_t> rgb = flattenedRGB(image, background);
    // The pixbuf borrows the bytes of rgb without copying or freeing them, so rgb must outlive it.
    // Rows are packed at width * 3 bytes with no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                                 nullptr, nullptr);
    if (!pixbuf) return false;
    GError* error = nullptr;
    const bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "bmp", &error, nullptr);
    if (error) g_error_free(error);
    g_object_unref(pixbuf);
    return ok;
}

// The image class's own writer makes missing folders; a writer of given paths does not.
bool writePNG(const Image& image, const std::filesystem::path& path) {
    // Encoded before the file is opened, so that a failed encoding does not truncate an existing
    // file.
    auto data = image.pngData();
    if (!data) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data->data(), 1, data->size(), file) == data->size();
    // fclose stands first in the condition so that the file is closed after a short write too.
    return std::fclose(file) == 0 && written;
}

bool writeTIFF(const Image& image, const std::filesystem::path& path) {
    const int width = image.pixelWidth(), height = image.pixelHeight();
    std::vector<uint8_t> rgba = image.rgbaPixels();
    // Silences libtiff's warnings for the whole process, not just for this file.
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    // Declares the fourth sample as alpha that is not multiplied into the colours; readers would
    // otherwise have to guess its meaning.
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The suggested strip size is worked out from the row size, so the width, samples and bits
    // must be set before this.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    bool ok = true;
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int y = 0; ok && y < height; ++y)
        ok = TIFFWriteScanline(tiff, rgba.data() + static_cast<size_t>(y) * stride, static_cast<uint32_t>(y), 0) >= 0;
    TIFFClose(tiff);
    return ok;
}

}  // namespace

std::string ImageFileWriter::uniformTypeIdentifier(ImageFileType type) {
    for (const auto& entry : fileTypeTable())
        if (entry.type == type) return entry.identifier;
    // Reached just for a value outside the enumeration, as the table has a row for every format.
    return "public.png";
}

std::optional<ImageFileType> ImageFileWriter::typeForIdentifier(const std::string& identifier) {
    for (const auto& entry : fileTypeTable())
        if (identifier == entry.identifier) return entry.type;
    return std::nullopt;
}

std::vector<std::string> ImageFileWriter::extensionsForIdentifier(const std::string& identifier) {
    for (const auto& entry : fileTypeTable())
        if (identifier == entry.identifier) return entry.extensions;
    return {};
}

bool ImageFileWriter::write(const Image& image, const std::filesystem::path& path, ImageFileType type,
                            const std::optional<Color>& background) {
    // The encoders below cast the sizes to unsigned types, where a negative one would turn into a
    // huge number.
    if (image.pixelWidth() <= 0 || image.pixelHeight() <= 0 || path.empty()) return false;
    const Color under = background.value_or(Color::whiteColor());
    switch (type) {
        case ImageFileType::PNG: return writePNG(image, path);
        case ImageFileType::JPEG: return writeJPEG(image, path, under);
        case ImageFileType::GIF: return writeGIF(image, path, under);
        case ImageFileType::BMP: return writeBMP(image, path, under);
        case ImageFileType::TIFF: return writeTIFF(image, path);
    }
    return false;
}

}  // namespace platform
