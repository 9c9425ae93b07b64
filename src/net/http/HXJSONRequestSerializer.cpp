#include "net/http/HXJSONRequestSerializer.h"

#include <cctype>

namespace pos {

std::shared_ptr<HXJSONRequestSerializer> HXJSONRequestSerializer::serializer() { return serializerWithWritingOptions(0); }

std::shared_ptr<HXJSONRequestSerializer> HXJSONRequestSerializer::serializerWithWritingOptions(unsigned long options) {
    auto made = std::make_shared<HXJSONRequestSerializer>();
    made->writingOptions = options;
    return made;
}

platform::URLRequest HXJSONRequestSerializer::requestBySerializingRequest(const platform::URLRequest& original,
                                                                          const std::optional<platform::Json>& parameters,
                                                                          HXErrorPtr* error) const {
    std::string method = original.httpMethod;
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (HTTPMethodsEncodingParametersInURI.count(method)) {
        return HXHTTPRequestSerializer::requestBySerializingRequest(original, parameters, error);
    }
    platform::URLRequest request = original;
    applyDefaultHeaders(request, original);
    if (!parameters) return request;
    request.setValue("application/json; charset=utf-8", "Content-Type");
    try {
        request.httpBody = platform::bytesFromString(parameters->dump((writingOptions & 1) ? 2 : -1));
    } catch (const nlohmann::json::exception& failure) {
        // Text that is not UTF-8 cannot be written: no body, and the writer's error.
        request.httpBody.reset();
        if (error) *error = HXError::make("NSCocoaErrorDomain", 3851, failure.what());
    }
    return request;
}

std::shared_ptr<HXHTTPRequestSerializer> HXJSONRequestSerializer::copy() const { return serializerWithWritingOptions(writingOptions); }

}  // namespace pos

namespace pos {

void HXJSONRequestSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPRequestSerializer::encodeWithCoder(archive);
    archive["writingOptions"] = writingOptions;
}

void HXJSONRequestSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPRequestSerializer::initWithCoder(archive);
    writingOptions = archive.is_object() ? archive.value("writingOptions", 0ul) : 0ul;
}

}  // namespace pos
