#include "net/http/HXImageResponseSerializer.h"

#include "core/WebImageCodec.h"
#include "platform/graphics/Image.h"

namespace pos {

HXImageResponseSerializer::HXImageResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico",
                                                   "image/x-icon", "image/bmp", "image/x-bmp", "image/x-xbitmap", "image/x-win-bitmap"};
}

std::any HXImageResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                              const std::optional<platform::Bytes>& data, HXErrorPtr* error) const {
    HXErrorPtr validation;
    if (!validateResponse(response, data, &validation)) {
        if (error) *error = validation;
        if (HXErrorChainContainsCode(validation)) return {};
    }
    if (!data || data->empty()) return {};
    // The codec decodes at one pixel a point; the answer's image has the serializer's scale
    // whether or not it is inflated (inflating only redraws the same pixels).
    auto image = WebImageCodec::decode(*data);
    if (!image) return {};
    return image->withScale(imageScale);
}

std::shared_ptr<HXHTTPResponseSerializer> HXImageResponseSerializer::copy() const {
    auto copied = std::make_shared<HXImageResponseSerializer>();
    copied->imageScale = imageScale;
    copied->automaticallyInflatesResponseImage = automaticallyInflatesResponseImage;
    return copied;
}

}  // namespace pos

namespace pos {

void HXImageResponseSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPResponseSerializer::encodeWithCoder(archive);
    archive["imageScale"] = imageScale;
    archive["automaticallyInflatesResponseImage"] = automaticallyInflatesResponseImage;
}

void HXImageResponseSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPResponseSerializer::initWithCoder(archive);
    if (!archive.is_object()) return;
    // The scale comes back through single precision, as it was archived as a number object.
    imageScale = static_cast<float>(archive.value("imageScale", 2.0));
    automaticallyInflatesResponseImage = archive.value("automaticallyInflatesResponseImage", true);
}

}  // namespace pos
