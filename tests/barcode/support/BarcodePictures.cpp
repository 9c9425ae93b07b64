/*
 * Builds the test pictures in memory as RGBA pixels, drawing the codes with zint. A bare code from
 * drawCode is copied onto a white frame by onCanvas; inMiddle only works out the position and
 * leaves the fitting check to onCanvas.
 */
#include "BarcodePictures.h"

#include <zint.h>

#include <cstring>
#include <vector>

namespace barcode_test {

std::shared_ptr<platform::Image> drawCode(Symbology symbology, const std::string& data, int scale) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return nullptr;
    symbol->symbology = symbology == Symbology::QRCode ? BARCODE_QRCODE : BARCODE_CODE128;
    symbol->scale = static_cast<float>(scale) / 2.0f;  // raster output draws 2 pixels per module at scale 1
    symbol->show_hrt = 0;
    symbol->whitespace_width = 10;
    symbol->whitespace_height = 4;
    std::shared_ptr<platform::Image> picture;
    // Results below ZINT_ERROR are success or warnings, and a warning still leaves a usable
    // bitmap. From ZINT_ERROR up the picture stays null.
    if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()), 0) < ZINT_ERROR) {
        const int w = symbol->bitmap_width, h = symbol->bitmap_height;
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        // zint's bitmap has 3 bytes per pixel, so each pixel is widened to 4 with an opaque alpha.
        for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
            std::memcpy(&rgba[i * 4], &symbol->bitmap[i * 3], 3);
            rgba[i * 4 + 3] = 255;
        }
        picture = platform::Image::fromPixels(w, h, rgba);
    }
    // Reached on success and failure alike. It frees the bitmap too, so the pixels must have been
    // copied before.
    ZBarcode_Delete(symbol);
    return picture;
}

std::shared_ptr<platform::Image> onCanvas(const platform::Image& code, int width, int height, int x, int y) {
    const int cw = code.pixelWidth(), ch = code.pixelHeight();
    if (x < 0 || y < 0 || x + cw > width || y + ch > height)
        return nullptr;
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 255);
    const std::vector<uint8_t> codePixels = code.rgbaPixels();
    for (int row = 0; row < ch; ++row)
        std::memcpy(&rgba[(static_cast<size_t>(y + row) * width + x) * 4], &codePixels[static_cast<size_t>(row) * cw * 4],
                    static_cast<size_t>(cw) * 4);
    return platform::Image::fromPixels(width, height, rgba);
}

std::shared_ptr<platform::Image> inMiddle(const platform::Image& code, int width, int height) {
    // A code one pixel too wide gives -1 / 2 = 0, not a negative x; onCanvas then refuses it at
    // the right edge.
    return onCanvas(code, width, height, (width - code.pixelWidth()) / 2, (height - code.pixelHeight()) / 2);
}

std::shared_ptr<platform::Image> plainPicture(int width, int height, uint8_t grey) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, grey);
    // The fill wrote the grey level into the alpha bytes as well, so every fourth byte is set back
    // to opaque.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return platform::Image::fromPixels(width, height, rgba);
}

}  // namespace barcode_test
