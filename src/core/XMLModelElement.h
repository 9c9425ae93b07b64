#pragma once
// An element node with its children, attributes and namespaces.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/XMLModelNode.h"

namespace pos {

class XMLModelElement : public XMLModelNode {
public:
    using Elements = std::vector<std::shared_ptr<XMLModelElement>>;
    // Namespace record being replaced -> the record in scope that replaces it.
    using NamespaceSubstitutionMap = std::map<xmlNsPtr, xmlNsPtr>;

    // A consuming element of the text's root element; null (and error code -1) when it does not parse.
    static std::shared_ptr<XMLModelElement> elementWithXMLString(const std::string& xml, platform::Error* error);

    // Child elements of that name, in document order; empty when none.
    Elements elementsForName(const std::string& name);
    Elements elementsForLocalName(const std::string& localName, const std::string& uri);
    std::shared_ptr<XMLModelNode> attributeForName(const std::string& name);
    std::shared_ptr<XMLModelNode> attributeForLocalName(const std::string& localName, const std::string& uri);
    std::shared_ptr<XMLModelNode> attributeForXMLNode(xmlAttrPtr attribute);
    const Nodes& attributes();
    Nodes namespaces();
    void setNamespaces(const Nodes& namespaces);
    void addNamespace(const XMLModelNode& ns);
    // Appends a deep copy of the child (an attribute goes to addAttribute).
    void addChild(const XMLModelNode& child);
    // Unlinks the child (nothing when it is not a child of this element); a borrowed child
    // node is freed and its wrapper then holds nothing.
    void removeChild(XMLModelNode& child);
    void addAttribute(const XMLModelNode& attribute);
    // "" for a default namespace; none when the URI is not in scope.
    std::optional<std::string> resolvePrefixForNamespaceURI(const std::string& uri) const;

    static void deleteNamespacePtr(xmlNsPtr ns, xmlNodePtr node);
    static void fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint);
    static void fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint, NamespaceSubstitutionMap& map);
    static void fixQualifiedNamesForNode(xmlNodePtr node, xmlNodePtr graftPoint);
    static void fixDuplicateNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint, NamespaceSubstitutionMap& map);

private:
    friend class XMLModelNode;
    XMLModelElement(xmlNodePtr node, bool shouldFree) : XMLModelNode(node, nullptr, shouldFree) {}
};

}  // namespace pos
