#pragma once
// Decodes a validated response body as JSON (in the charset the response names).
#include <memory>

#include "net/http/HXHTTPResponseSerializer.h"
#include "platform/foundation/Json.h"

namespace pos {

class HXJSONResponseSerializer : public HXHTTPResponseSerializer {
public:
    // Reading option 4 allows a bare value (number, text, null) at the top level.
    enum ReadingOptions : unsigned long { MutableContainers = 1, MutableLeaves = 2, AllowFragments = 4 };

    static std::shared_ptr<HXJSONResponseSerializer> serializer();
    static std::shared_ptr<HXJSONResponseSerializer> serializerWithReadingOptions(unsigned long readingOptions);
    HXJSONResponseSerializer();

    unsigned long readingOptions = 0;

    // The result is a platform::Json.
    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPResponseSerializer> copy() const override;
    const char* className() const override { return "HXJSONResponseSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
