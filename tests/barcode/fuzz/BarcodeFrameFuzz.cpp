// Hands the bar-code reader camera frames laid out from arbitrary bytes: a header declares
// the frame's size and each plane's row length and rows, and the planes then hold whatever
// bytes follow (as many or as few as there are). The reader scans every frame it accepts and
// delivers it; the delivered picture is converted. A frame whose planes are short must be
// dropped before anything reads them. When the run ends, the reader is let go and no
// reference on a decoded symbol or set may be left: the leak check does not look inside
// zbar's scan, where those are allocated (scripts/lsan-suppressions.txt).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "barcode/BarcodeCaptureReader.h"
#include "barcode/BarcodeReferenceLedger.h"
#include "platform/camera/PixelBuffer.h"
#include "platform/camera/SampleBuffer.h"
#include "platform/foundation/ByteCursor.h"
#include "platform/foundation/RunLoop.h"

namespace {

class ConvertingDelegate : public pos::BarcodeCaptureDelegate {
public:
    void captureReaderDidReadNewSymbols(pos::BarcodeCaptureReader&,
                                        const std::shared_ptr<pos::BarcodeCVImage>& image) override {
        auto picture = image->UIImage();
        if (picture && (picture->pixelWidth() <= 0 || picture->pixelHeight() <= 0)) std::abort();
        delivered = true;
    }
    bool delivered = false;
};

struct Header {
    uint16_t width, height, lumaRow, lumaRows, chromaRow, chromaRows;
};

std::optional<Header> readHeader(platform::ByteCursor& in) {
    auto width = in.u16be(), height = in.u16be(), lumaRow = in.u16be(), lumaRows = in.u16be();
    auto chromaRow = in.u16be(), chromaRows = in.u16be();
    if (!width || !height || !lumaRow || !lumaRows || !chromaRow || !chromaRows) return std::nullopt;
    return Header{*width, *height, *lumaRow, *lumaRows, *chromaRow, *chromaRows};
}

std::vector<uint8_t> takeUpTo(platform::ByteCursor& in, size_t count) {
    auto bytes = in.bytes(std::min(count, in.remaining()));
    return bytes ? std::vector<uint8_t>(bytes->begin(), bytes->end()) : std::vector<uint8_t>{};
}

ConvertingDelegate delegate;
// Held until the run ends, when checkReferencesLeftAtExit lets it go.
std::shared_ptr<pos::BarcodeCaptureReader>* reader = nullptr;

void drainMainLoop() {
    while (platform::RunLoop::main()->runOnce(platform::Duration::zero())) {
    }
}

// Each input has already drained the main loop; at exit the loop can no longer run.
void checkReferencesLeftAtExit() {
    reader->reset();
    const long held = pos::BarcodeReferenceLedger::shared().held();
    if (held != 0) {
        std::fprintf(stderr, "BarcodeFrameFuzz: %ld reference(s) on decoded symbols or sets never released\n", held);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!reader) {
        reader = new std::shared_ptr<pos::BarcodeCaptureReader>(pos::BarcodeCaptureReader::create());
        (*reader)->setCaptureDelegate(&delegate);
        (*reader)->setEnableReader(true);
        std::atexit(checkReferencesLeftAtExit);
    }
    platform::ByteCursor in(std::span<const uint8_t>(data, size));
    const auto header = readHeader(in);
    if (!header) return 0;
    std::vector<platform::PixelBuffer::Plane> planes(2);
    planes[0] = {header->width, header->lumaRows, header->lumaRow,
                 takeUpTo(in, size_t{header->lumaRow} * header->lumaRows)};
    planes[1] = {(header->width + 1) / 2, header->chromaRows, header->chromaRow, takeUpTo(in, in.remaining())};
    auto buffer = std::make_shared<platform::PixelBuffer>(platform::PixelBuffer::kFormat420YpCbCr8BiPlanarVideoRange,
                                                          header->width, header->height, std::move(planes));
    delegate.delivered = false;
    (*reader)->captureFrame();
    (*reader)->captureOutputDidOutputSampleBuffer(*(*reader)->captureOutput(), platform::SampleBuffer{1, true, true, buffer});
    if ((*reader)->state() & pos::BarcodeCaptureReader::kStateBusy)
        platform::RunLoop::main()->runUntil([] { return delegate.delivered; }, platform::seconds(10));
    // The frame size and rate the reader posted to the main thread.
    drainMainLoop();
    return 0;
}
