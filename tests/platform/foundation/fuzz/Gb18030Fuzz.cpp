// GB18030 decoding of arbitrary bytes: no crash, and whatever decodes encodes back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::TextEncoding;
    const platform::Bytes bytes(data, data + size);
    if (auto text = TextEncoding::fromGB18030(bytes)) {
        if (!TextEncoding::isValidUtf8(*text)) std::abort();
        if (TextEncoding::toGB18030(*text) != bytes) std::abort();
    }
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    (void)TextEncoding::utf16Substring(raw, size % 7, size % 5);
    return 0;
}
