#pragma once
// Validates a response's status code and content type and hands its body back as bytes;
// the base of the decoding serializers.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "net/http/HXURLResponseSerialization.h"
#include "platform/foundation/Json.h"

namespace pos {

inline constexpr char HXNetworkOperationFailingURLResponseErrorKey[] = "HXNetworkOperationFailingURLResponseErrorKey";

class HXHTTPResponseSerializer : public HXURLResponseSerialization {
public:
    static std::shared_ptr<HXHTTPResponseSerializer> serializer();
    HXHTTPResponseSerializer();
    ~HXHTTPResponseSerializer() override = default;

    unsigned long stringEncoding = 4;
    // Nothing accepts every status code, or every content type.
    std::optional<std::set<int>> acceptableStatusCodes;
    std::optional<std::set<std::string>> acceptableContentTypes;

    bool validateResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data, HXErrorPtr* error) const;
    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;

    virtual std::shared_ptr<HXHTTPResponseSerializer> copy() const;

    // Keyed archiving: one key per property, named after it, and the class under "class".
    virtual const char* className() const { return "HXHTTPResponseSerializer"; }
    virtual void encodeWithCoder(platform::Json& archive) const;
    // Reads what encodeWithCoder wrote; a missing key leaves that property absent.
    virtual void initWithCoder(const platform::Json& archive);

    static std::set<int> statusCodesInRange(int first, int count);
};

}  // namespace pos
