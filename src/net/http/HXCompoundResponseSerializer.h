/*
 * Declares a serializer that can stand wherever a single HXHTTPResponseSerializer is expected,
 * even as a member of another compound one.
 */
#pragma once
// Tries a list of response serializers in turn and keeps the first result; else the bytes.
#include <memory>
#include <vector>

#include "net/http/HXHTTPResponseSerializer.h"

namespace pos {

class HXCompoundResponseSerializer : public HXHTTPResponseSerializer {
public:
    static std::shared_ptr<HXCompoundResponseSerializer> compoundSerializerWithResponseSerializers(
        std::vector<std::shared_ptr<HXHTTPResponseSerializer>> serializers);

    // The order sets the priority: put a stricter serializer before one that accepts almost
    // anything, or it will not get its turn. Null entries are skipped.
    std::vector<std::shared_ptr<HXHTTPResponseSerializer>> responseSerializers;

    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPResponseSerializer> copy() const override;
    const char* className() const override { return "HXCompoundResponseSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
