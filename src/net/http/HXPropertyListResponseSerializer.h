#pragma once
// Decodes a validated property-list response, XML or binary, into JSON-shaped values.
#include <memory>

#include "net/http/HXHTTPResponseSerializer.h"
#include "platform/foundation/Json.h"

namespace pos {

class HXPropertyListResponseSerializer : public HXHTTPResponseSerializer {
public:
    static std::shared_ptr<HXPropertyListResponseSerializer> serializer() { return serializerWithFormat(100, 0); }
    static std::shared_ptr<HXPropertyListResponseSerializer> serializerWithFormat(unsigned long format, unsigned long readOptions);
    HXPropertyListResponseSerializer();

    unsigned long format = 0;  // kept and copied; decoding reads either format
    unsigned long readOptions = 0;

    // The result is a platform::Json (data as binary values, dates as texts).
    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPResponseSerializer> copy() const override { return serializerWithFormat(format, readOptions); }

    // Nothing when the bytes are not a property list, XML or binary.
    static std::optional<platform::Json> decode(const platform::Bytes& data);
    const char* className() const override { return "HXPropertyListResponseSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
