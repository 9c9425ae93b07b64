/*
 * Writes request parameters as a JSON body, except for the methods that carry parameters in the
 * URL, which go to the base serializer. Parameters are checked for values JSON cannot express
 * before they are written, and text that cannot be encoded is caught during writing. Both kinds of
 * failure end in the same place: a request without a body, and an error if the caller asked for
 * one.
 */
#include "net/http/HXJSONRequestSerializer.h"

#include <cctype>
#include <cmath>

namespace pos {

namespace {

// JSON has no form for a non-finite number, and a document holds an object or an array
// at its top; the writer would otherwise turn NaN into null and accept a bare scalar.
std::optional<std::string> unwritableReason(const platform::Json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return "Invalid number value (NaN or infinity) in JSON write";
    if (value.is_structured()) {
        for (const auto& member : value) {
            // Depth first, stopping at the first bad value: in {"a": [1, NaN]} the search goes
            // through the object and the array to the NaN.
            if (auto reason = unwritableReason(member)) return reason;
        }
    }
    return std::nullopt;
}

}  // namespace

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
    // Only this local copy is upper-cased, so "get" matches "GET" in the set while the request
    // keeps its own spelling.
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (HTTPMethodsEncodingParametersInURI.count(method)) {
        return HXHTTPRequestSerializer::requestBySerializingRequest(original, parameters, error);
    }
    platform::URLRequest request = original;
    applyDefaultHeaders(request, original);
    // Absent parameters are not an error, whereas a JSON null is present and fails as a top-level
    // scalar.
    if (!parameters) return request;
    request.setValue("application/json; charset=utf-8", "Content-Type");
    // Starts as a failure, which a bare scalar keeps; for an object or array the check replaces
    // it, and no reason means writable.
    std::optional<std::string> reason = "Invalid top-level type in JSON write";
    if (parameters->is_structured()) reason = unwritableReason(*parameters);
    if (!reason) {
        try {
            // Bit 0 of writingOptions selects an indent of 2; otherwise -1 gives compact output on
            // one line.
            request.httpBody = platform::bytesFromString(parameters->dump((writingOptions & 1) ? 2 : -1));
            return request;
        } catch (const nlohmann::json::exception& failure) {
            reason = failure.what();  // text that is not UTF-8
        }
    }
    // The copied request may have arrived with a body, which must not go out in place of the
    // failed one.
    request.httpBody.reset();
    if (error) *error = HXError::make("NSCocoaErrorDomain", 3851, *reason);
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
