#pragma once
// A wrapper of one libxml2 node of any kind, which either owns the node or borrows it from a tree.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

#include "platform/foundation/Error.h"

namespace pos {

class XMLModelElement;

class XMLModelNode : public std::enable_shared_from_this<XMLModelNode> {
public:
    enum Kind : unsigned {
        Invalid = 0,
        Document = 1,
        Element = 2,
        Attribute = 3,
        Namespace = 4,
        ProcessingInstruction = 5,
        Comment = 6,
        Text = 7,
        DTD = 8,
        EntityDeclaration = 9,
        AttributeDeclaration = 10,
        ElementDeclaration = 11,
        NotationDeclaration = 12,
    };
    using Nodes = std::vector<std::shared_ptr<XMLModelNode>>;
    using NamespaceMap = std::map<std::string, std::string>;  // prefix -> URI
    static constexpr const char* kErrorDomain = "com.XMLModel";

    // Consuming wrappers own their node; null when libxml2 refuses.
    static std::shared_ptr<XMLModelElement> elementWithName(const std::string& name);
    static std::shared_ptr<XMLModelElement> elementWithNameStringValue(const std::string& name,
                                                                       const std::string& value);
    static std::shared_ptr<XMLModelElement> elementWithNameURI(const std::string& name, const std::string& uri);
    static std::shared_ptr<XMLModelNode> attributeWithName(const std::string& name, const std::string& value);
    static std::shared_ptr<XMLModelNode> attributeWithNameURI(const std::string& name, const std::string& uri,
                                                              const std::string& value);
    static std::shared_ptr<XMLModelNode> textWithStringValue(const std::string& value);
    // An empty name declares a default namespace.
    static std::shared_ptr<XMLModelNode> namespaceWithName(const std::string& name, const std::string& uri);

    // An element wrapper for an element node, a plain node wrapper otherwise.
    static std::shared_ptr<XMLModelNode> nodeConsumingXMLNode(xmlNodePtr node);
    static std::shared_ptr<XMLModelNode> nodeBorrowingXMLNode(xmlNodePtr node);
    static std::shared_ptr<XMLModelNode> nodeConsumingNamespace(xmlNsPtr ns);
    static std::shared_ptr<XMLModelNode> nodeBorrowingNamespace(xmlNsPtr ns);

    // Parses a whole document with the model's options (blank text dropped, CDATA merged into
    // text), reporting nothing on stderr; null when it is not well-formed.
    static xmlDocPtr readDocument(const char* bytes, size_t size);

    // The part after the first colon when something follows it, else the whole name.
    static std::string localNameForName(std::string_view name);
    // The part before the first colon; none without a colon.
    static std::optional<std::string> prefixForName(std::string_view name);
    // The temporary name of a node made with a namespace URI outside any tree.
    static std::string detachedName(std::string_view uri, std::string_view localName);

    virtual ~XMLModelNode();
    XMLModelNode(const XMLModelNode&) = delete;
    XMLModelNode& operator=(const XMLModelNode&) = delete;

    // Namespace: its URI; any other node: its text content (all descendant text of an element).
    std::optional<std::string> stringValue() const;
    void setStringValue(const std::string& value);
    std::optional<std::string> XMLString() const;
    std::optional<std::string> name();
    std::optional<std::string> qualifiedName() const;
    std::optional<std::string> localName();
    std::string prefix() const;
    std::optional<std::string> URI() const;

    size_t childCount();
    const Nodes& children();
    std::shared_ptr<XMLModelNode> childAtIndex(size_t index);
    Kind kind() const;

    // Relative paths start at this node; none on an invalid path (with the error).
    std::optional<Nodes> nodesForXPath(const std::string& path, platform::Error* error);
    std::optional<Nodes> nodesForXPath(const std::string& path, const NamespaceMap* namespaces,
                                       platform::Error* error);

    xmlNodePtr XMLNode() const { return node_; }
    xmlNsPtr XMLNamespace() const { return ns_; }
    // A deep copy that the caller owns (no document).
    xmlNodePtr XMLNodeCopy() const;
    bool shouldFreeXMLNode() const { return shouldFreeXMLNode_; }
    void setShouldFreeXMLNode(bool value) { shouldFreeXMLNode_ = value; }
    // A consuming wrapper of a deep copy; null without a node.
    std::shared_ptr<XMLModelNode> copy() const;

    // Same kind, name, namespace and serialised content (attributes, text and descendants).
    bool isEqual(const XMLModelNode& other);
    bool operator==(XMLModelNode& other) { return isEqual(other); }
    size_t hash();
    std::string description() const;
    void releaseCachedValues();

    // The shared string for a UTF-8 text (through the document's strings cache when it has one).
    std::shared_ptr<const std::string> stringFromXMLString(const xmlChar* text) const;

protected:
    XMLModelNode(xmlNodePtr node, xmlNsPtr ns, bool shouldFree);
    static std::shared_ptr<XMLModelNode> wrap(xmlNodePtr node, bool shouldFree);
    static Kind kindForType(int type);
    xmlDocPtr document() const;
    // Frees a node (of any type) that this wrapper owns.
    static void freeNode(xmlNodePtr node);
    // Used when a borrowed node is freed through its parent: the wrapper then holds nothing.
    void forgetNode() {
        node_ = nullptr;
        releaseCachedValues();
    }
    friend class XMLModelElement;

    xmlNodePtr node_ = nullptr;
    xmlNsPtr ns_ = nullptr;
    bool shouldFreeXMLNode_ = false;
    std::optional<std::string> cachedName_;
    std::optional<Nodes> cachedChildren_;
    std::optional<Nodes> cachedAttributes_;
};

}  // namespace pos
