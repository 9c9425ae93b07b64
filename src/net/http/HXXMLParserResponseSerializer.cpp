/*
 * Wraps the body of an HTTP response in a parser, after the inherited validation has judged the
 * response.
 */
#include "net/http/HXXMLParserResponseSerializer.h"

namespace pos {

HXXMLParserResponseSerializer::HXXMLParserResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"application/xml", "text/xml"};
}

std::any HXXMLParserResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                                  const std::optional<platform::Bytes>& data, HXErrorPtr* error) const {
    HXErrorPtr validation;
    // A failed validation alone does not withhold the parser: unless HXErrorChainContainsCode
    // matches, the caller gets both the error and a result.
    if (!validateResponse(response, data, &validation)) {
        if (error) *error = validation;
        if (HXErrorChainContainsCode(validation)) return {};
    }
    return std::make_shared<HXXMLParser>(HXXMLParser{data.value_or(platform::Bytes{})});
}

}  // namespace pos
