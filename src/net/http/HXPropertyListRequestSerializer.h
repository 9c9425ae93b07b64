#pragma once
// A request serializer that sends the parameters as a property-list body, XML or binary as
// its format says (the methods that carry their parameters in the URL still do).
#include <memory>

#include "net/http/HXHTTPRequestSerializer.h"

namespace pos {

class HXPropertyListRequestSerializer : public HXHTTPRequestSerializer {
public:
    static std::shared_ptr<HXPropertyListRequestSerializer> serializer();
    static std::shared_ptr<HXPropertyListRequestSerializer> serializerWithFormat(unsigned long format, unsigned long writeOptions);

    unsigned long format = 0;  // 100: XML, 200: binary
    unsigned long writeOptions = 0;

    platform::URLRequest requestBySerializingRequest(const platform::URLRequest& request,
                                                     const std::optional<platform::Json>& parameters,
                                                     HXErrorPtr* error) const override;
    std::shared_ptr<HXHTTPRequestSerializer> copy() const override;
    const char* className() const override { return "HXPropertyListRequestSerializer"; }
    void encodeWithCoder(platform::Json& archive) const override;
    void initWithCoder(const platform::Json& archive) override;
};

}  // namespace pos
