#pragma once
// How the image download and cache turn bytes into images and images into JPEG bytes.
// The application installs the drawing layer's codec at start-up; until then no bytes
// decode, so nothing is cached or shown.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Bytes.h"

namespace platform {
class Image;
}

namespace pos {

class WebImageCodec {
public:
    using Decode = std::function<std::shared_ptr<platform::Image>(const platform::Bytes&)>;
    using EncodeJPEG = std::function<std::optional<platform::Bytes>(const platform::Image&)>;

    static void install(Decode decode, EncodeJPEG encodeJPEG);
    // Nothing when the bytes are not an image (or no codec is installed).
    static std::shared_ptr<platform::Image> decode(const platform::Bytes& data);
    static std::optional<platform::Bytes> encodeJPEG(const platform::Image& image);

private:
    static std::mutex& mutex();
    static Decode& decoder();
    static EncodeJPEG& encoder();
};

}  // namespace pos
