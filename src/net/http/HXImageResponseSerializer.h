#pragma once
// Decodes a validated image response with the image codec the application installed.
#include <memory>

#include "net/http/HXHTTPResponseSerializer.h"

namespace pos {

class HXImageResponseSerializer : public HXHTTPResponseSerializer {
public:
    static std::shared_ptr<HXImageResponseSerializer> serializer() { return std::make_shared<HXImageResponseSerializer>(); }
    HXImageResponseSerializer();

    double imageScale = 2.0;
    // Decoded images already hold their pixels, so inflating changes nothing here.
    bool automaticallyInflatesResponseImage = true;

    // The result is a std::shared_ptr<platform::Image>, absent when the bytes do not decode.
    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPResponseSerializer> copy() const override;
    const char* className() const override { return "HXImageResponseSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
