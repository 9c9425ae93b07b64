/*
 * Builds requests whose body is the parameters written as a property list. Methods that carry
 * parameters in the URL go to the base class; for the others the default headers and content type
 * are set and HXPropertyListWriter makes the body in the chosen format. The format and write
 * options also travel through copying and archiving.
 */
#include "net/http/HXPropertyListRequestSerializer.h"

#include <cctype>

#include "net/http/HXPropertyListWriter.h"

namespace pos {

std::shared_ptr<HXPropertyListRequestSerializer> HXPropertyListRequestSerializer::serializer() {
    return serializerWithFormat(HXPropertyListWriter::kXMLFormat, 0);
}

std::shared_ptr<HXPropertyListRequestSerializer> HXPropertyListRequestSerializer::serializerWithFormat(unsigned long format,
                                                                                                       unsigned long writeOptions) {
    auto made = std::make_shared<HXPropertyListRequestSerializer>();
    made->format = format;
    made->writeOptions = writeOptions;
    return made;
}

platform::URLRequest HXPropertyListRequestSerializer::requestBySerializingRequest(const platform::URLRequest& original,
                                                                                  const std::optional<platform::Json>& parameters,
                                                                                  HXErrorPtr* error) const {
    std::string method = original.httpMethod;
    // Upper-cased for the lookup alone, so "get" matches "GET"; the request keeps its own
    // spelling. The cast avoids passing a negative char to toupper, which is undefined.
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (HTTPMethodsEncodingParametersInURI.count(method)) {
        return HXHTTPRequestSerializer::requestBySerializingRequest(original, parameters, error);
    }
    platform::URLRequest request = original;
    applyDefaultHeaders(request, original);
    request.setValue("application/x-plist; charset=utf-8", "Content-Type");
    auto text = parameters ? HXPropertyListWriter::write(*parameters, format) : std::nullopt;
    if (text) {
        request.httpBody = platform::bytesFromString(*text);
    } else {
        // Absent parameters and a value or format the writer refuses both end here. The request is
        // still returned, without a body, so a caller has to look at the error to notice.
        request.httpBody.reset();
        if (error) *error = HXError::make("NSCocoaErrorDomain", 3851, "Property list invalid for format");
    }
    return request;
}

std::shared_ptr<HXHTTPRequestSerializer> HXPropertyListRequestSerializer::copy() const {
    return serializerWithFormat(format, writeOptions);
}

}  // namespace pos

namespace pos {

void HXPropertyListRequestSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPRequestSerializer::encodeWithCoder(archive);
    archive["format"] = format;
    archive["writeOptions"] = writeOptions;
}

void HXPropertyListRequestSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPRequestSerializer::initWithCoder(archive);
    // The is_object() test comes first because value() throws on JSON that is not an object. A
    // missing format reads as 0, which is neither format the writer knows.
    format = archive.is_object() ? archive.value("format", 0ul) : 0ul;
    writeOptions = archive.is_object() ? archive.value("writeOptions", 0ul) : 0ul;
}

}  // namespace pos
