#include "apps/pos/CameraCodes.h"

#include <zint.h>

#include <algorithm>
#include <cstring>

#include "platform/camera/CaptureEnvironment.h"

namespace pos {

namespace {

// The camera's frame size at the scan screen's preset.
constexpr int kFrameWidth = 640, kFrameHeight = 480;

// RGBA pixels with their size.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The code drawn by zint, black on white with its quiet zone, `modulePixels` pixels a module.
std::optional<Pixels> drawCodePixels(int symbology, const std::string& data, int modulePixels) {
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return std::nullopt;
    symbol->symbology = symbology;
    symbol->scale = static_cast<float>(modulePixels) / 2;  // raster output: two pixels a module at scale 1
    symbol->show_hrt = 0;
    symbol->whitespace_width = 10;
    symbol->whitespace_height = 4;
    std::optional<Pixels> code;
    if (ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()), 0) < ZINT_ERROR) {
        Pixels p{symbol->bitmap_width, symbol->bitmap_height, {}};
        p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
        for (size_t i = 0; i < static_cast<size_t>(p.width) * p.height; ++i) {
            std::memcpy(&p.rgba[i * 4], &symbol->bitmap[i * 3], 3);
            p.rgba[i * 4 + 3] = 255;
        }
        code = std::move(p);
    }
    ZBarcode_Delete(symbol);
    return code;
}

// The phone's preview turns frames a quarter clockwise: a code turned a quarter the other way
// stands upright on its screen.
Pixels turnedAnticlockwise(Pixels& code) {
    Pixels turned{code.height, code.width, std::vector<uint8_t>(code.rgba.size())};
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
            std::memcpy(turned.at(x, y), code.at(code.width - 1 - y, x), 4);
    return turned;
}

// A frame of the light grey desk the codes lie on.
Pixels desk() {
    Pixels frame{kFrameWidth, kFrameHeight, std::vector<uint8_t>(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4)};
    for (size_t i = 0; i < frame.rgba.size(); i += 4) {
        std::fill_n(&frame.rgba[i], 3, uint8_t{214});
        frame.rgba[i + 3] = 255;
    }
    return frame;
}

// The desk with the code in its middle.
std::shared_ptr<platform::Image> onDesk(Pixels code) {
    Pixels frame = desk();
    const int x0 = (kFrameWidth - code.width) / 2, y0 = (kFrameHeight - code.height) / 2;
    if (x0 < 0 || y0 < 0)
        return nullptr;
    for (int y = 0; y < code.height; ++y)
        std::memcpy(frame.at(x0, y0 + y), code.at(0, y), static_cast<size_t>(code.width) * 4);
    return platform::Image::fromPixels(frame.width, frame.height, frame.rgba);
}

// A grey stain across the middle third of the code's length (every bar row), so that no scan
// line runs through the whole code.
void soil(Pixels& code) {
    const int from = code.width / 3, to = code.width - code.width / 3;
    for (int y = 0; y < code.height; ++y)
        for (int x = from; x < to; ++x) {
            const int wave = (x * 7 + y * 3) % 23;
            std::fill_n(code.at(x, y), 3, static_cast<uint8_t>(150 + wave));
        }
}

// A linear code at two pixels a module spans most of the preview's width; a QR code, far
// shorter, gets four.
std::shared_ptr<platform::Image> codePicture(int symbology, const std::string& data, bool soiled) {
    auto code = drawCodePixels(symbology, data, symbology == BARCODE_QRCODE ? 4 : 2);
    if (!code)
        return nullptr;
    if (soiled)
        soil(*code);
    return onDesk(symbology == BARCODE_QRCODE ? std::move(*code) : turnedAnticlockwise(*code));
}

}  // namespace

CameraCodes::CameraCodes() {
    Pixels empty = desk();
    desk_ = platform::Image::fromPixels(empty.width, empty.height, empty.rgba);
    entries_.push_back({std::string("检验单 ") + kLaboratoryOrder, codePicture(BARCODE_CODE128, kLaboratoryOrder, false)});
    entries_.push_back({std::string("二维码 ") + kOtherCode, codePicture(BARCODE_QRCODE, kOtherCode, false)});
    entries_.push_back({"污损条码", codePicture(BARCODE_CODE128, kLaboratoryOrder, true)});
}

std::vector<std::string> CameraCodes::names() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_)
        names.push_back(entry.name);
    return names;
}

void CameraCodes::show(std::size_t index) {
    if (index >= entries_.size() || !entries_[index].picture)
        return;
    auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice();
    if (!camera)
        return;
    camera->setFeed({entries_[index].picture});
    shown_ = index;
}

void CameraCodes::clear() {
    if (auto camera = platform::CaptureEnvironment::shared().defaultVideoDevice())
        camera->setFeed({desk_});
    shown_.reset();
}

void CameraCodes::showNext() {
    const std::size_t next = shown_ ? *shown_ + 1 : 0;
    if (next < entries_.size()) {
        show(next);
    } else {
        clear();
    }
}

std::string CameraCodes::shownName() const { return shown_ ? entries_[*shown_].name : std::string(); }

std::shared_ptr<platform::Image> CameraCodes::picture(std::size_t index) const {
    return index < entries_.size() ? entries_[index].picture : nullptr;
}

}  // namespace pos
