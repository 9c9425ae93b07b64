#pragma once
// An XML document owned as a whole: parsed from bytes or built around a root element.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <libxml/tree.h>

#include "core/XMLModelElement.h"
#include "platform/foundation/Bytes.h"

namespace pos {

class XMLModelDocument {
    struct Private {};

public:
    // Null (and error code -1) when the bytes are not a well-formed document; the options are not used.
    static std::shared_ptr<XMLModelDocument> documentWithData(const platform::Bytes& data, uint32_t options,
                                                              platform::Error* error);
    static std::shared_ptr<XMLModelDocument> documentWithXMLString(const std::string& xml, uint32_t options,
                                                                   platform::Error* error);
    // A new document whose root is a deep copy of the element.
    static std::shared_ptr<XMLModelDocument> documentWithRootElement(const XMLModelElement& element);

    XMLModelDocument(Private, xmlDocPtr doc);
    ~XMLModelDocument();
    XMLModelDocument(const XMLModelDocument&) = delete;
    XMLModelDocument& operator=(const XMLModelDocument&) = delete;

    // Borrowed from this document: valid while the document lives.
    std::shared_ptr<XMLModelElement> rootElement() const;
    std::optional<platform::Bytes> XMLData() const;
    void setVersion(const std::optional<std::string>& version);
    void setCharacterEncoding(const std::optional<std::string>& encoding);
    std::optional<XMLModelNode::Nodes> nodesForXPath(const std::string& path, platform::Error* error) const;
    std::optional<XMLModelNode::Nodes> nodesForXPath(const std::string& path,
                                                     const XMLModelNode::NamespaceMap* namespaces,
                                                     platform::Error* error) const;
    std::string description() const;
    xmlDocPtr xmlDoc() const { return xmlDoc_; }

private:
    xmlDocPtr xmlDoc_;
};

}  // namespace pos
