/*
 * Turns encoded data, files, bundle names or raw pixels into images that wrap one Cairo surface,
 * and draws, reads and writes them. Decoders return a surface or null, and adoptSurface makes the
 * Image that owns it, so a failed decode ends as a null image. Variants with another scale,
 * orientation or cap insets share the surface through sharedCopy and do not copy pixels. Drawing
 * goes through GraphicsContext::drawImage, which calls back into drawImageSlices here. Pixels are
 * kept as premultiplied 32-bit ARGB, and the pixel readers and fromPixels convert from and to that
 * form. The named cache and missing names are shared between threads under one mutex.
 */
#include "platform/graphics/Image.h"

#include <cairo.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageFileDecoder.h"
#include "platform/graphics/ImageLimits.h"

namespace platform {

namespace {

bool isPng(const Bytes& d) { return d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G'; }
bool isJpeg(const Bytes& d) { return d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }

// Reading position for readChunk; it borrows the data, which must outlive the decode.
struct ReadCursor {
    const Bytes* data;
    size_t offset = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    auto* cur = static_cast<ReadCursor*>(closure);
    // Cairo wants exactly the length it asks for, so data that ends early is an error and makes
    // the decode fail.
    if (cur->offset + length > cur->data->size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, cur->data->data() + cur->offset, length);
    cur->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The size the PNG's first chunk (IHDR, required first) declares.
bool pngSizeDecodable(const Bytes& data) {
    // Reads the declared size without decoding, so an oversized picture is refused before Cairo
    // allocates its pixels. Fields missing from short data give false.
    ByteCursor in(data);
    if (!in.skip(8)) return false;
    const auto length = in.u32be();
    const auto type = in.take(4);
    const auto width = in.u32be(), height = in.u32be();
    if (!length || !type || !width || !height || *length != 13) return false;
    if (std::string_view(reinterpret_cast<const char*>(type->data()), type->size()) != "IHDR") return false;
    return ImageLimits::decodable(*width, *height);
}

cairo_surface_t* decodePng(const Bytes& data) {
    if (!pngSizeDecodable(data)) return nullptr;
    ReadCursor cursor{&data};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readChunk, &cursor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // The error surface still has to be released, although it holds no picture.
        cairo_surface_destroy(s);
        return nullptr;
    }
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) return s;
    // Opaque images come back as RGB24: copy into ARGB32 so every image has one format.
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return out;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and jpegFail casts that
// pointer to the whole struct to find the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// leads to the setjmp in decodeJpeg, which cleans up and returns null.
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

// Every scan of a progressive picture is a pass over all of its blocks, even a scan without
// data: a few bytes each, thousands of them take seconds. Encoders write about ten; a picture
// with more than this many is refused.
constexpr int kMaxJpegScans = 100;

// Called by the decoder as it goes; a scan past the limit ends the decode as a fault would.
void refuseEndlessScans(j_common_ptr common) {
    if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kMaxJpegScans)
        (*common->err->error_exit)(common);
}

cairo_surface_t* decodeJpeg(const Bytes& data) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    // Volatile because it is assigned after setjmp and read after a longjmp; an ordinary local
    // could hold a stale value by then and the surface would leak.
    cairo_surface_t* volatile surface = nullptr;
    // The common exit for failures: errors raised by libjpeg and the explicit longjmp calls below
    // arrive here with a non-zero value.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = refuseEndlessScans;
    // Has to follow jpeg_create_decompress, which clears the struct apart from the error manager
    // and client data.
    info.progress = &progress;
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    // A progressive image keeps every coefficient of the whole picture while it decodes: the
    // declared size is checked before any of it is allocated.
    if (!ImageLimits::decodable(info.image_width, info.image_height)) longjmp(err.jump, 1);
    // Fixes the output at three bytes per pixel, which the row size of w * 3 and the unpacking
    // loop depend on. Greyscale pictures are expanded as well.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    int w = info.output_width, h = info.output_height;
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // The jump releases the error surface too, as surface is already set.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) longjmp(err.jump, 1);
    unsigned char* base = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The row comes from the decoder's own pool, freed with it: a corrupt image jumps back to
    // the setjmp above, past any C++ object that would need its destructor run.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(w) * 3, 1);
    const JSAMPROW row = rows[0];
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        int y = info.output_scanline;
        jpeg_read_scanlines(&info, rows, 1);
        auto* out = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
        // JPEG has no alpha, so it is set to 255 and the colours need no premultiplying. Red 10,
        // green 20, blue 30 becomes 0xFF0A141E.
        for (int x = 0; x < w; ++x)
            out[x] = 0xFF000000u | row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2];
    }
    // Tells Cairo that the pixels were written behind its back, so it does not use anything it
    // cached earlier.
    cairo_surface_mark_dirty(surface);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return surface;
}

std::optional<Bytes> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, whereas an empty file gives empty data.
    if (!in) return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::mutex& cacheMutex() {
    // Guards both namedCache and missingNames; take it before touching either. As function-local
    // statics, the three are built on first use, so other static initialisers can call in here.
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}
std::set<std::string>& missingNames() {
    static std::set<std::string> names;
    return names;
}

}  // namespace

// Takes over one reference to the surface, which the destructor drops. Width and height are those
// of the stored pixels, before orientation and scale.
Image::Image(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale > 0 ? scale : 1) {
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

std::shared_ptr<Image> Image::adoptSurface(cairo_surface_t* surface, double scale) {
    // Passing null through lets callers hand over a decoder's result without checking it first.
    if (!surface) return nullptr;
    // Cairo must finish its drawing before the pixel readers look at the memory directly.
    cairo_surface_flush(surface);
    return std::shared_ptr<Image>(new Image(surface, scale));
}

std::shared_ptr<Image> Image::fromData(const Bytes& data, double scale) {
    cairo_surface_t* s = nullptr;
    // The format is told from the leading bytes and not from a file name. Data that begins as PNG
    // or JPEG but fails to decode gives null; the other decoder is not tried for it.
    if (isPng(data)) s = decodePng(data);
    else if (isJpeg(data)) s = decodeJpeg(data);
    else if (auto other = ImageFileDecoder::decodeData(data)) return scale == 1 ? other : other->withScale(scale);
    return adoptSurface(s, scale);
}

std::shared_ptr<Image> Image::fromFile(const std::filesystem::path& path, double scale) {
    auto data = readFile(path);
    if (!data) return nullptr;
    std::string stem = path.stem().string();
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0 && scale == 1) scale = 2;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0 && scale == 1) scale = 3;
    return fromData(*data, scale);
}

std::shared_ptr<Image> Image::named(const std::string& name) {
    {
        // The lock is released before the file is read, so slow decoding does not hold up other
        // threads. Two threads may therefore load the same name at once, and the later one
        // replaces the cache entry.
        std::lock_guard lock(cacheMutex());
        auto it = namedCache().find(name);
        if (it != namedCache().end()) return it->second;
    }
    const Bundle& bundle = Bundle::main();
    std::shared_ptr<Image> image;
    std::filesystem::path given(name);
    if (given.has_extension()) {
        std::string stem = given.stem().string();
        // The extension comes with its dot, which substr(1) removes for the bundle lookup.
        std::string ext = given.extension().string().substr(1);
        // The double-resolution file is preferred: "logo.png" looks for "logo@2x" with "png"
        // first, then for the name as given.
        if (auto p = bundle.pathForResource(stem + "@2x", ext)) image = fromFile(*p);
        else if (auto q = bundle.pathForResource(name, "")) image = fromFile(*q);
    } else {
        // Extensions are tried in this order. A file that exists but does not decode leaves image
        // null, and the search moves on to the next extension.
        for (const char* ext : {"png", "jpg", "jpeg"}) {
            if (auto p = bundle.pathForResource(name + "@2x", ext)) image = fromFile(*p);
            else if (auto q = bundle.pathForResource(name, ext)) image = fromFile(*q);
            if (image) break;
        }
    }
    std::lock_guard lock(cacheMutex());
    // Failures are not cached, so a later call searches again; the name is just noted for
    // missingNamed().
    if (image) namedCache()[name] = image;
    else if (!name.empty()) missingNames().insert(name);
    return image;
}

std::vector<std::string> Image::missingNamed() {
    std::lock_guard lock(cacheMutex());
    return {missingNames().begin(), missingNames().end()};
}

void Image::clearNamedCache() {
    std::lock_guard lock(cacheMutex());
    // Images still held elsewhere live on through their shared pointers. The list of missing names
    // is kept.
    namedCache().clear();
}

std::shared_ptr<Image> Image::fromPixels(int width, int height, const std::vector<uint8_t>& rgba, double scale) {
    // The byte count is worked out in size_t, so large dimensions do not overflow int. A longer
    // buffer is accepted and its tail ignored.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y) {
        // Rows are found by stride, since Cairo may pad them beyond width * 4 bytes.
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            uint32_t a = p[3];
            // Cairo stores colours multiplied by alpha, and adding 127 rounds to the nearest
            // value: 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
            auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return adoptSurface(s, scale);
}

Size Image::size() const {
    // These orientations turn the picture by a quarter, so width and height change places: 200 x
    // 100 pixels at scale 2, turned left, measure 50 x 100 points.
    bool turned = orientation_ == ImageOrientation::Left || orientation_ == ImageOrientation::Right ||
                  orientation_ == ImageOrientation::LeftMirrored || orientation_ == ImageOrientation::RightMirrored;
    return turned ? Size{height_ / scale_, width_ / scale_} : Size{width_ / scale_, height_ / scale_};
}

std::shared_ptr<Image> Image::withOrientation(ImageOrientation orientation) const {
    // The pixels stay as they are; the orientation takes effect in size() and when drawing.
    auto copy = sharedCopy();
    copy->orientation_ = orientation;
    return copy;
}

std::shared_ptr<Image> Image::withScale(double scale) const {
    auto copy = sharedCopy();
    copy->scale_ = scale > 0 ? scale : 1;
    return copy;
}

std::vector<uint8_t> Image::grayPixels() const {
    // One byte per stored pixel, row by row without padding. Orientation is not applied.
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_);
    const unsigned char* base = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height_; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            uint32_t v = row[x];  // premultiplied: over black as it stands
            // The weights add up to 1, so white gives 255 and grey keeps its value; the min below
            // catches rounding above 255.
            double luma = 0.299 * (v >> 16 & 0xFF) + 0.587 * (v >> 8 & 0xFF) + 0.114 * (v & 0xFF);
            out[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(std::lround(std::min(255.0, luma)));
        }
    }
    return out;
}

const uint32_t* Image::premultipliedRow(int y) const {
    // Null tells the caller that the row does not exist or is not in the expected format. A
    // returned pointer covers width_ pixels and is valid only while the surface lives.
    if (y < 0 || y >= height_ || cairo_image_surface_get_format(surface_) != CAIRO_FORMAT_ARGB32) return nullptr;
    const unsigned char* base = cairo_image_surface_get_data(surface_);
    if (!base) return nullptr;
    return reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface_));
}

Pixel Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const unsigned char* base = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    uint32_t v = reinterpret_cast<const uint32_t*>(base + static_cast<size_t>(y) * stride)[x];
    uint32_t a = v >> 24;
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (a == 0) return {};
    // Undoes the premultiplication, with a / 2 added for rounding. Precision lost on storing does
    // not come back: a stored 100 at alpha 128 gives (25500 + 64) / 128 = 199, where 200 may have
    // gone in. The cap covers colour values larger than alpha.
    auto un = [a](uint32_t c) { return static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un(v >> 16 & 0xFF), un(v >> 8 & 0xFF), un(v & 0xFF), static_cast<uint8_t>(a)};
}

Color Image::colorAt(int x, int y) const {
    Pixel p = pixel(x, y);
    return {p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0};
}

std::vector<uint8_t> Image::rgbaPixels() const {
    // Straight, not premultiplied, RGBA from the top row down, the layout that fromPixels accepts.
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            Pixel p = pixel(x, y);
            uint8_t* o = &out[(static_cast<size_t>(y) * width_ + x) * 4];
            o[0] = p.r; o[1] = p.g; o[2] = p.b; o[3] = p.a;
        }
    return out;
}

std::shared_ptr<Image> Image::sharedCopy() const {
    // The copy's destructor drops a reference, so it needs one of its own. Both images show the
    // same pixels, and a write to the surface would appear in both.
    cairo_surface_reference(surface_);
    auto copy = std::shared_ptr<Image>(new Image(surface_, scale_));
    // The constructor is given just the surface and scale, so a new drawing attribute must be
    // copied here or the with... and resizable variants will lose it.
    copy->capInsets_ = capInsets_;
    copy->resizingMode_ = resizingMode_;
    copy->orientation_ = orientation_;
    return copy;
}

std::shared_ptr<Image> Image::resizable(const EdgeInsets& caps, ImageResizingMode mode) const {
    auto copy = sharedCopy();
    copy->capInsets_ = caps;
    copy->resizingMode_ = mode;
    return copy;
}

std::shared_ptr<Image> Image::stretchable(int leftCap, int topCap) const {
    // The phone's older form: the middle is one pixel wide and high.
    Size s = size();
    // Leaves a middle of 1 point: a width of 21 with a left cap of 10 gives a right cap of 10. A
    // cap of 0 means no caps in that direction, so the full extent stretches. The max below
    // handles caps larger than the image.
    double right = leftCap ? s.width - leftCap - 1 : 0;
    double bottom = topCap ? s.height - topCap - 1 : 0;
    return resizable({double(topCap), double(leftCap), std::max(0.0, bottom), std::max(0.0, right)});
}

std::shared_ptr<Image> Image::scaledTo(Size pointSize) const {
    // The scale is kept, so the pixel size follows from the new point size. A size that yields no
    // pixels gives a null image.
    auto ctx = GraphicsContext::makeImageContext(pointSize, false, scale_);
    if (!ctx) return nullptr;
    ctx->drawImage(*this, Rect({0, 0}, pointSize));
    return ctx->makeImage();
}

std::shared_ptr<Image> Image::cropped(const Rect& pixelRect) const {
    // Widened to whole pixels, then cut to the image: x from 1.5 to 3.5 becomes 1 to 4.
    // Coordinates are stored pixels, without scale or orientation.
    Rect r = pixelRect.integral().intersection(Rect(0, 0, width_, height_));
    // Catches rectangles outside the image, and those that just touch its edge, whose intersection
    // has zero size but is not null.
    if (r.isEmpty()) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(r.width()), int(r.height()));
    cairo_t* cr = cairo_create(s);
    // The negative offset moves the wanted corner to the new surface's origin.
    cairo_set_source_surface(cr, surface_, -r.minX(), -r.minY());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return adoptSurface(s, scale_);
}

namespace {
// Draws the source rectangle (pixels) of the surface stretched into the target (points).
void drawPiece(cairo_t* cr, cairo_surface_t* surface, Rect src, Rect dst, double alpha) {
    // Also keeps the scale below from dividing by zero, and lets callers pass pieces that have
    // shrunk to nothing.
    if (src.isEmpty() || dst.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.minX(), dst.minY(), dst.width(), dst.height());
    // The clip is set in target points, before the scale. The padded source has no edge, so
    // without the clip the paint would run over the neighbouring area.
    cairo_clip(cr);
    cairo_translate(cr, dst.minX(), dst.minY());
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    // A piece of its own, so that stretching does not blend in the neighbouring pixels.
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(surface, src.minX(), src.minY(), src.width(), src.height());
    cairo_set_source_surface(cr, piece, 0, 0);
    // Padding repeats the edge pixels, so smoothing at the border does not mix in transparency and
    // leave seams between pieces.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    // The context's source holds its own reference, so this gives up just the local one.
    cairo_surface_destroy(piece);
    cairo_restore(cr);
}
}  // namespace

void Image::draw(GraphicsContext& context, const Rect& rect, double alpha) const {
    // Going through the context applies its alpha, blend mode, shadow and mask.
    context.drawImage(*this, rect, alpha);
}

void Image::draw(GraphicsContext& context, Point at) const { draw(context, Rect(at, size())); }

std::optional<Bytes> Image::pngData() const {
    Bytes out;
    // Writes the stored pixels; scale, orientation and cap insets are not part of the output.
    if (cairo_surface_write_to_png_stream(surface_, writeChunk, &out) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return out;
}

bool Image::writePNG(const std::filesystem::path& path) const {
    auto data = pngData();
    if (!data) return false;
    std::error_code ec;
    // An error here is not reported by itself: if the directory is still absent, the file does not
    // open and the stream's state gives false.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    return static_cast<bool>(out);
}

// Nine-slice drawing used by GraphicsContext::drawImage for images with cap insets.
// The map from stored pixels (W x H) to displayed pixels for an orientation.
cairo_matrix_t orientationMatrix(ImageOrientation o, double W, double H) {
    cairo_matrix_t m;
    // The offsets bring the turned picture back to positive coordinates. For Left with W = 200 and
    // H = 100, (x, y) goes to (y, 200 - x): the stored top-right corner lands on the origin, and
    // the result is 100 wide and 200 high.
    switch (o) {
    case ImageOrientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, W, H); break;
    case ImageOrientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, W); break;
    case ImageOrientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, H, 0); break;
    case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, W, 0); break;
    case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, H); break;
    case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, H, W); break;
    }
    return m;
}

void drawImageSlices(cairo_t* cr, const Image& image, const Rect& rect, double alpha) {
    // Images with another orientation are stretched as a whole, without slicing.
    if (image.orientation() != ImageOrientation::Up) {
        double W = image.pixelWidth(), H = image.pixelHeight();
        Size shown = image.size();
        cairo_save(cr);
        cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.minX(), rect.minY());
        // Point size times scale is the displayed pixel size. The calls apply in reverse to the
        // pixels: first the orientation, then this scale, then the move to the rectangle. A 200 x
        // 100 image turned left at scale 2 shows as 100 x 200 pixels, and a 50 x 100 rectangle
        // scales it by 0.5.
        cairo_scale(cr, rect.width() / (shown.width * image.scale()), rect.height() / (shown.height * image.scale()));
        cairo_matrix_t m = orientationMatrix(image.orientation(), W, H);
        cairo_transform(cr, &m);
        cairo_set_source_surface(cr, image.surface(), 0, 0);
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return;
    }
    EdgeInsets c = image.capInsets();
    double s = image.scale();
    double W = image.pixelWidth(), H = image.pixelHeight();
    // Without caps one stretched piece is enough.
    if (c == EdgeInsets{}) {
        drawPiece(cr, image.surface(), Rect(0, 0, W, H), rect, alpha);
        return;
    }
    // Cut positions in the source, in pixels, while xd and yd are the matching positions in
    // points. With W = 40, scale 2 and side caps of 5, xs is 0, 10, 30, 40; in a rectangle from 0
    // to 100, xd is 0, 5, 95, 100. The caps keep their size and the middle stretches.
    double xs[4] = {0, c.left * s, W - c.right * s, W};
    double ys[4] = {0, c.top * s, H - c.bottom * s, H};
    // Caps are limited to half the rectangle so that they do not cross: caps of 5 in a width of 8
    // become 4 and 4, and the empty middle is skipped by drawPiece.
    double left = std::min(c.left, rect.width() / 2), right = std::min(c.right, rect.width() / 2);
    double top = std::min(c.top, rect.height() / 2), bottom = std::min(c.bottom, rect.height() / 2);
    double xd[4] = {rect.minX(), rect.minX() + left, rect.maxX() - right, rect.maxX()};
    double yd[4] = {rect.minY(), rect.minY() + top, rect.maxY() - bottom, rect.maxY()};
    // Goes through the columns and, within them, the rows; neighbouring pieces share their cut
    // positions, so they meet without gap or overlap.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            drawPiece(cr, image.surface(), Rect(xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]),
                      Rect(xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]), alpha);
}

}  // namespace platform
