#include "net/http/HXCompoundResponseSerializer.h"

namespace pos {

std::shared_ptr<HXCompoundResponseSerializer> HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
    std::vector<std::shared_ptr<HXHTTPResponseSerializer>> serializers) {
    auto made = std::make_shared<HXCompoundResponseSerializer>();
    made->responseSerializers = std::move(serializers);
    return made;
}

std::any HXCompoundResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                                 const std::optional<platform::Bytes>& data,
                                                                 HXErrorPtr* error) const {
    for (const auto& member : responseSerializers) {
        if (!member) continue;
        HXErrorPtr memberError;
        std::any object = member->responseObjectForResponse(response, data, &memberError);
        if (object.has_value()) {
            if (error) *error = HXChainUnderlyingError(memberError, *error);
            return object;
        }
    }
    return HXHTTPResponseSerializer::responseObjectForResponse(response, data, error);
}

std::shared_ptr<HXHTTPResponseSerializer> HXCompoundResponseSerializer::copy() const {
    return compoundSerializerWithResponseSerializers(responseSerializers);
}

}  // namespace pos
