/*
 * Checks a response's content type and status code against two optional sets, then returns the
 * body as bytes. An absent set accepts everything, while an empty one accepts nothing, and both
 * copying and archiving keep that difference. Validation gathers its errors into one chain, and
 * the body is returned even when validation fails, so a caller can receive it alongside an error.
 */
#include "net/http/HXHTTPResponseSerializer.h"

namespace pos {

// Covers first up to but not including first + count: 200 and 100 give 200 to 299. A count of zero
// or less gives an empty set.
std::set<int> HXHTTPResponseSerializer::statusCodesInRange(int first, int count) {
    std::set<int> codes;
    for (int code = first; code < first + count; ++code) codes.insert(code);
    return codes;
}

std::shared_ptr<HXHTTPResponseSerializer> HXHTTPResponseSerializer::serializer() {
    return std::make_shared<HXHTTPResponseSerializer>();
}

HXHTTPResponseSerializer::HXHTTPResponseSerializer() : acceptableStatusCodes(statusCodesInRange(200, 100)) {}

namespace {

HXErrorPtr validationError(long code, const std::string& message, const HXResponsePtr& response) {
    auto error = std::make_shared<HXError>();
    error->domain = HXNetworkErrorDomain;
    error->code = code;
    error->localizedDescription = message;
    error->failingURL = response->url;
    error->failingResponse = response;
    return error;
}

}  // namespace

bool HXHTTPResponseSerializer::validateResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                                HXErrorPtr* error) const {
    if (!response) return true;
    bool valid = true;
    HXErrorPtr validation;
    if (acceptableContentTypes && !acceptableContentTypes->count(response->mimeType)) {
        // A wrong type with an empty or absent body still fails, but makes no error here; if the
        // status is acceptable, *error is then set to null.
        if (data && !data->empty()) {
            validation = HXChainUnderlyingError(
                validationError(HXErrorCannotDecodeContentData,
                                "Request failed: unacceptable content-type: " + response->mimeType, response),
                validation);
        }
        valid = false;
    }
    if (acceptableStatusCodes && !acceptableStatusCodes->count(response->statusCode)) {
        std::string message = "Request failed: " + platform::HTTPURLResponse::localizedStringForStatusCode(response->statusCode) +
                              " (" + std::to_string(response->statusCode) + ")";
        // The content-type error, if one was made, goes in as the underlying error: a 404 with a
        // non-empty body of an unaccepted type yields both.
        validation = HXChainUnderlyingError(validationError(HXErrorBadServerResponse, message, response), validation);
        valid = false;
    }
    if (!valid && error) *error = validation;
    return valid;
}

std::any HXHTTPResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                             const std::optional<platform::Bytes>& data, HXErrorPtr* error) const {
    validateResponse(response, data, error);
    if (!data) return {};
    return *data;
}

std::shared_ptr<HXHTTPResponseSerializer> HXHTTPResponseSerializer::copy() const {
    auto copied = std::make_shared<HXHTTPResponseSerializer>();
    copied->acceptableStatusCodes = acceptableStatusCodes;
    copied->acceptableContentTypes = acceptableContentTypes;
    return copied;
}

}  // namespace pos

namespace pos {

void HXHTTPResponseSerializer::encodeWithCoder(platform::Json& archive) const {
    archive["class"] = className();
    if (acceptableStatusCodes) archive["acceptableStatusCodes"] = *acceptableStatusCodes;
    if (acceptableContentTypes) archive["acceptableContentTypes"] = *acceptableContentTypes;
}

// Both sets are cleared first, so the constructor's 200 to 299 does not survive an archive without
// that key.
void HXHTTPResponseSerializer::initWithCoder(const platform::Json& archive) {
    acceptableStatusCodes.reset();
    acceptableContentTypes.reset();
    if (!archive.is_object()) return;
    auto codes = archive.find("acceptableStatusCodes");
    if (codes != archive.end() && codes->is_array()) {
        std::set<int> read;
        for (const auto& code : *codes) {
            // Entries of another type are skipped; an array left with none gives an empty set,
            // which rejects every code.
            if (code.is_number_integer()) read.insert(code.get<int>());
        }
        acceptableStatusCodes = read;
    }
    auto types = archive.find("acceptableContentTypes");
    if (types != archive.end() && types->is_array()) {
        std::set<std::string> read;
        for (const auto& type : *types) {
            if (type.is_string()) read.insert(type.get<std::string>());
        }
        acceptableContentTypes = read;
    }
}

}  // namespace pos
