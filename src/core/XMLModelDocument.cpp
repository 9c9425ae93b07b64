/*
 * Parses, builds, serialises and queries whole libxml2 documents. Each factory ends in the
 * constructor, which takes ownership of the xmlDoc and hangs a strings cache on its _private
 * field, where the node wrappers look for it; the destructor frees both. Node wrappers handed out
 * from here only borrow from the tree, so they must not be used once the document is gone.
 */
#include "core/XMLModelDocument.h"

#include <climits>
#include <cstdio>

#include <libxml/parser.h>

#include "core/XMLStringsCache.h"

namespace pos {

namespace {

// The fields belong to the xmlDoc, which later frees them itself, so both the free and the copy go
// through libxml's allocator. No value leaves the field null.
void replaceText(const xmlChar*& field, const std::optional<std::string>& value) {
    if (field) xmlFree(const_cast<xmlChar*>(field));
    field = value ? xmlStrdup(reinterpret_cast<const xmlChar*>(value->c_str())) : nullptr;
}

}  // namespace

std::shared_ptr<XMLModelDocument> XMLModelDocument::documentWithData(const platform::Bytes& data, uint32_t,
                                                                     platform::Error* error) {
    // Empty input and input above INT_MAX bytes also come back null and get the same -1 error.
    xmlDocPtr doc = XMLModelNode::readDocument(reinterpret_cast<const char*>(data.data()), data.size());
    if (!doc) {
        if (error) *error = platform::Error{XMLModelNode::kErrorDomain, -1, "", {}};
        return nullptr;
    }
    if (error) *error = platform::Error{};
    return std::make_shared<XMLModelDocument>(Private{}, doc);
}

std::shared_ptr<XMLModelDocument> XMLModelDocument::documentWithXMLString(const std::string& xml, uint32_t options,
                                                                          platform::Error* error) {
    return documentWithData(platform::bytesFromString(xml), options, error);
}

std::shared_ptr<XMLModelDocument> XMLModelDocument::documentWithRootElement(const XMLModelElement& element) {
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    // An element that holds no node gives a document without a root.
    if (xmlNodePtr source = element.XMLNode()) xmlDocSetRootElement(doc, xmlDocCopyNode(source, doc, 1));
    return std::make_shared<XMLModelDocument>(Private{}, doc);
}

XMLModelDocument::XMLModelDocument(Private, xmlDocPtr doc) : xmlDoc_(doc) {
    xmlDoc_->_private = new XMLStringsCache();
}

XMLModelDocument::~XMLModelDocument() {
    // The cache pointer lives inside the xmlDoc and libxml does not free _private, so the cache
    // goes first.
    delete static_cast<XMLStringsCache*>(xmlDoc_->_private);
    xmlDoc_->_private = nullptr;
    xmlFreeDoc(xmlDoc_);
}

std::shared_ptr<XMLModelElement> XMLModelDocument::rootElement() const {
    xmlNodePtr root = xmlDocGetRootElement(xmlDoc_);
    return root ? std::static_pointer_cast<XMLModelElement>(XMLModelNode::nodeBorrowingXMLNode(root)) : nullptr;
}

std::optional<platform::Bytes> XMLModelDocument::XMLData() const {
    // Stays null on failure; otherwise libxml allocates the buffer and leaves freeing it to the
    // caller.
    xmlChar* memory = nullptr;
    int size = 0;
    xmlDocDumpMemory(xmlDoc_, &memory, &size);
    if (!memory) return std::nullopt;
    platform::Bytes bytes(memory, memory + size);
    xmlFree(memory);
    return bytes;
}

void XMLModelDocument::setVersion(const std::optional<std::string>& version) { replaceText(xmlDoc_->version, version); }

void XMLModelDocument::setCharacterEncoding(const std::optional<std::string>& encoding) {
    replaceText(xmlDoc_->encoding, encoding);
}

std::optional<XMLModelNode::Nodes> XMLModelDocument::nodesForXPath(const std::string& path,
                                                                   platform::Error* error) const {
    return nodesForXPath(path, nullptr, error);
}

std::optional<XMLModelNode::Nodes> XMLModelDocument::nodesForXPath(const std::string& path,
                                                                   const XMLModelNode::NamespaceMap* namespaces,
                                                                   platform::Error* error) const {
    // An xmlDoc starts with the same fields as an xmlNode, so it can be wrapped as a node. The
    // wrapper is temporary, but the results point into the tree and outlive it.
    auto documentNode = XMLModelNode::nodeBorrowingXMLNode(reinterpret_cast<xmlNodePtr>(xmlDoc_));
    return documentNode->nodesForXPath(path, namespaces, error);
}

std::string XMLModelDocument::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "XMLModelDocument %p", static_cast<const void*>(this));
    return text;
}

}  // namespace pos
