#pragma once
// A request serializer that sends the parameters as a JSON body (the methods that carry
// their parameters in the URL still do).
#include <memory>

#include "net/http/HXHTTPRequestSerializer.h"

namespace pos {

class HXJSONRequestSerializer : public HXHTTPRequestSerializer {
public:
    static std::shared_ptr<HXJSONRequestSerializer> serializer();
    static std::shared_ptr<HXJSONRequestSerializer> serializerWithWritingOptions(unsigned long writingOptions);

    unsigned long writingOptions = 0;  // 1 pretty-prints

    platform::URLRequest requestBySerializingRequest(const platform::URLRequest& request,
                                                     const std::optional<platform::Json>& parameters,
                                                     HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPRequestSerializer> copy() const override;
    const char* className() const override { return "HXJSONRequestSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
