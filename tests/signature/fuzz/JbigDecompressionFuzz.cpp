// fuzz-replay-inputs: 400
// JBIG decompression of arbitrary bytes: either direction refuses or builds a BMP that fits
// its buffer and that the BMP reader accepts.
#include <cstdlib>
#include <cstdint>
#include <cstddef>

#include "platform/graphics/BMPImageReader.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JbigCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (auto decompress : {pos::iJbig_Decompression, pos::iJbig_Decompression_Reverse}) {
        unsigned char* out = nullptr;
        int length = 0;
        if (decompress(data, int(size), &out, &length) == pos::kJbigDecompressOk) {
            if (length < 62 || size_t(length) > pos::kJbigBufferSize) std::abort();
            if (!platform::BMPImageReader::imageWithData(platform::Bytes(out, out + length))) std::abort();
        }
        std::free(out);
    }
    return 0;
}
