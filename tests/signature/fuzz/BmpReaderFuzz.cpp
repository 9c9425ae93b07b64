// BMP file images of arbitrary bytes, read as a picture and handed to JBIG compression (which
// also takes PBM): both refuse or succeed without reading outside the input.
#include <cstdlib>
#include <cstdint>
#include <cstddef>

#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JbigCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes bytes(data, data + size);
    if (auto image = platform::BMPImageReader::imageWithData(bytes)) {
        if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) std::abort();
    }
    unsigned char* out = nullptr;
    int length = 0;
    if (pos::iJbig_Compression(bytes.data(), bytes.size(), &out, &length) == pos::kJbigCompressOk) {
        if (length <= 0 || size_t(length) > pos::kJbigBufferSize) std::abort();
    }
    std::free(out);
    return 0;
}
