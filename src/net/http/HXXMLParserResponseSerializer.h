#pragma once
// Hands a validated XML response back as a parser over its body, not yet run.
#include <memory>

#include "core/XMLModelDocument.h"
#include "net/http/HXHTTPResponseSerializer.h"

namespace pos {

// The body of an XML answer, parsed when asked.
struct HXXMLParser {
    platform::Bytes data;
    // Null, with the error filled, when the body is not a well-formed document.
    std::shared_ptr<XMLModelDocument> parse(platform::Error* error) const {
        return XMLModelDocument::documentWithData(data, 0, error);
    }
};

class HXXMLParserResponseSerializer : public HXHTTPResponseSerializer {
public:
    static std::shared_ptr<HXXMLParserResponseSerializer> serializer() { return std::make_shared<HXXMLParserResponseSerializer>(); }
    HXXMLParserResponseSerializer();

    // The result is a std::shared_ptr<HXXMLParser>.
    std::any responseObjectForResponse(const HXResponsePtr& response, const std::optional<platform::Bytes>& data,
                                       HXErrorPtr* error) const override;
    const char* className() const override { return "HXXMLParserResponseSerializer"; }
};

}  // namespace pos
