/*
 * Holds one process-wide pair of image functions behind a mutex. Installing replaces both under
 * one lock, and each conversion copies its function under that lock, then runs the copy.
 */
#include "core/WebImageCodec.h"

namespace pos {

std::mutex& WebImageCodec::mutex() {
    static std::mutex shared;
    return shared;
}

WebImageCodec::Decode& WebImageCodec::decoder() {
    static Decode shared;
    return shared;
}

WebImageCodec::EncodeJPEG& WebImageCodec::encoder() {
    static EncodeJPEG shared;
    return shared;
}

void WebImageCodec::install(Decode decode, EncodeJPEG encodeJPEG) {
    std::lock_guard lock(mutex());
    decoder() = std::move(decode);
    encoder() = std::move(encodeJPEG);
}

std::shared_ptr<platform::Image> WebImageCodec::decode(const platform::Bytes& data) {
    Decode decode;
    {
        // The lock covers only the copy, so a slow decode does not hold up other threads.
        std::lock_guard lock(mutex());
        decode = decoder();
    }
    // Calling an empty std::function would throw, hence the test first.
    return decode && !data.empty() ? decode(data) : nullptr;
}

std::optional<platform::Bytes> WebImageCodec::encodeJPEG(const platform::Image& image) {
    EncodeJPEG encode;
    {
        std::lock_guard lock(mutex());
        encode = encoder();
    }
    return encode ? encode(image) : std::nullopt;
}

}  // namespace pos
