#pragma once
// Test pictures holding bar codes drawn by the barcode library at test time.
#include <memory>
#include <string>

#include "platform/graphics/Image.h"

namespace barcode_test {

enum class Symbology { Code128, QRCode };

// The code alone, black on white, each module `scale` pixels, with a white quiet zone.
std::shared_ptr<platform::Image> drawCode(Symbology symbology, const std::string& data, int scale = 2);

// A white picture of the given size with `code` placed at (x, y); null when it does not fit.
std::shared_ptr<platform::Image> onCanvas(const platform::Image& code, int width, int height, int x, int y);

// A white picture of the given size with `code` in its middle; null when it does not fit.
std::shared_ptr<platform::Image> inMiddle(const platform::Image& code, int width, int height);

// A plain picture of one grey level.
std::shared_ptr<platform::Image> plainPicture(int width, int height, uint8_t grey = 255);

}  // namespace barcode_test
