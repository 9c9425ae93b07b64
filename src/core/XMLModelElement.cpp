/*
 * Searches and edits the children, attributes and namespace declarations of an element in a
 * libxml2 tree. An edit first drops the element's cached wrappers and then changes the tree; edits
 * that bring in nodes or declarations end in the namespace fix-up. The fix-up walks the new part,
 * binds names such as "a:b" or "{uri}:b" to records in scope at the graft point, and folds
 * repeated declarations into the ones already there. Lookups understand both the bound and the
 * still unbound spelling of a name.
 */
#include "core/XMLModelElement.h"

#include <algorithm>
#include <cstring>

#include <libxml/parser.h>

namespace pos {

namespace {

// The pointer is good only while the string lives; a temporary passed in a call lasts until that
// call has returned.
const xmlChar* utf8(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// An xmlAttr matches xmlNode only as far as the ns field, so callers must still check for an
// element before they read properties or nsDef.
bool isElementOrAttribute(xmlNodePtr node) {
    return node && (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE);
}

// Every element and attribute of the subtree that uses one of the records gets the record of
// the same prefix still in scope (or none), so that freeing the records leaves no dangling use.
void repointNamespaces(xmlNodePtr node, const std::vector<xmlNsPtr>& records) {
    // Parents are handled before their children, so a lookup that climbs the tree meets ancestors
    // already repointed.
    if (!isElementOrAttribute(node)) return;
    if (node->ns && std::find(records.begin(), records.end(), node->ns) != records.end()) {
        xmlNsPtr replacement = xmlSearchNs(node->doc, node, node->ns->prefix);
        // A replacement that is itself one of the records would dangle as well, so it becomes
        // none.
        node->ns = std::find(records.begin(), records.end(), replacement) == records.end() ? replacement : nullptr;
    }
    if (node->type != XML_ELEMENT_NODE) return;
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
        repointNamespaces(reinterpret_cast<xmlNodePtr>(attribute), records);
    for (xmlNodePtr child = node->children; child; child = child->next) repointNamespaces(child, records);
}

}  // namespace

std::shared_ptr<XMLModelElement> XMLModelElement::elementWithXMLString(const std::string& xml,
                                                                       platform::Error* error) {
    // The root is copied without a document so that the parsed document can be freed at once and
    // the element stands alone. On success the error is left as it was.
    xmlDocPtr doc = readDocument(xml.data(), xml.size());
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    xmlNodePtr copy = root ? xmlDocCopyNode(root, nullptr, 1) : nullptr;
    if (doc) xmlFreeDoc(doc);
    if (!copy) {
        if (error) *error = platform::Error{kErrorDomain, -1, "", {}};
        return nullptr;
    }
    return std::static_pointer_cast<XMLModelElement>(nodeConsumingXMLNode(copy));
}

XMLModelElement::Elements XMLModelElement::elementsForName(const std::string& name) {
    if (!node_) return {};
    // With a prefix bound in scope the search goes by URI, so a child that uses another prefix for
    // the same namespace matches too. Otherwise the qualified names are compared as text.
    if (auto prefix = prefixForName(name)) {
        xmlNsPtr ns = xmlSearchNs(node_->doc, node_, utf8(*prefix));
        if (ns && ns->href)
            return elementsForLocalName(localNameForName(name), reinterpret_cast<const char*>(ns->href));
    }
    Elements found;
    for (const auto& child : children()) {
        if (child->XMLNode()->type == XML_ELEMENT_NODE && child->name() == name)
            found.push_back(std::static_pointer_cast<XMLModelElement>(child));
    }
    return found;
}

XMLModelElement::Elements XMLModelElement::elementsForLocalName(const std::string& localName,
                                                                const std::string& uri) {
    if (!node_ || !node_->children) return {};
    // A child of the wanted name has one of two forms: bound, with a namespace record and the name
    // "b", or unbound, with no record and the name "{uri}:b". Which one is looked for depends on
    // whether the URI is in scope.
    xmlNsPtr ns = xmlSearchNsByHref(node_->doc, node_, utf8(uri));
    const std::string local = localNameForName(localName);
    const std::string detached = detachedName(uri, local);
    Elements found;
    for (const auto& child : children()) {
        xmlNodePtr childNode = child->XMLNode();
        if (childNode->type != XML_ELEMENT_NODE) continue;
        xmlNsPtr wanted = ns;
        const std::string* wantedName = ns ? &local : &detached;
        // Records are compared by pointer, and a child with declarations of its own may bind the
        // URI to a different record than its parent does, so the lookup is repeated from the
        // child.
        if (childNode->nsDef) {
            xmlNsPtr inChild = xmlSearchNsByHref(childNode->doc, childNode, utf8(uri));
            if (inChild != ns) {
                wanted = inChild;
                wantedName = inChild ? &local : &detached;
            }
        }
        if (childNode->ns == wanted && xmlStrEqual(childNode->name, utf8(*wantedName)))
            found.push_back(std::static_pointer_cast<XMLModelElement>(child));
    }
    return found;
}

// The list is built once and kept, even when empty. The returned reference is good until the next
// edit releases the cache.
const XMLModelNode::Nodes& XMLModelElement::attributes() {
    if (!cachedAttributes_) {
        cachedAttributes_.emplace();
        if (node_) {
            for (xmlAttrPtr attribute = node_->properties; attribute; attribute = attribute->next)
                cachedAttributes_->push_back(nodeBorrowingXMLNode(reinterpret_cast<xmlNodePtr>(attribute)));
        }
    }
    return *cachedAttributes_;
}

// Finds the cached wrapper by node identity, so repeated lookups give the same object. libxml may
// answer a lookup with a DTD default instead of a real attribute; that is not in the list and
// gives null.
std::shared_ptr<XMLModelNode> XMLModelElement::attributeForXMLNode(xmlAttrPtr attribute) {
    if (!attribute) return nullptr;
    for (const auto& candidate : attributes()) {
        if (candidate->XMLNode() == reinterpret_cast<xmlNodePtr>(attribute)) return candidate;
    }
    return nullptr;
}

std::shared_ptr<XMLModelNode> XMLModelElement::attributeForName(const std::string& name) {
    if (!node_) return nullptr;
    // This compares stored names only and ignores namespaces: "b" also finds an attribute written
    // "x:b", while "a:b" finds only a name still stored with its colon.
    xmlAttrPtr attribute = xmlHasProp(node_, utf8(name));
    if (!attribute) {
        if (auto prefix = prefixForName(name)) {
            xmlNsPtr ns = xmlSearchNs(node_->doc, node_, utf8(*prefix));
            attribute = xmlHasNsProp(node_, utf8(localNameForName(name)), ns ? ns->href : nullptr);
        } else {
            attribute = xmlHasNsProp(node_, utf8(name), nullptr);
        }
    }
    return attributeForXMLNode(attribute);
}

std::shared_ptr<XMLModelNode> XMLModelElement::attributeForLocalName(const std::string& localName,
                                                                     const std::string& uri) {
    if (!node_) return nullptr;
    xmlAttrPtr attribute = xmlHasNsProp(node_, utf8(localName), utf8(uri));
    // An attribute whose URI was not in scope when it was made is stored as "{uri}:name" without a
    // namespace.
    if (!attribute) attribute = xmlHasNsProp(node_, utf8(detachedName(uri, localName)), nullptr);
    return attributeForXMLNode(attribute);
}

XMLModelNode::Nodes XMLModelElement::namespaces() {
    Nodes found;
    if (!node_) return found;
    for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
        // The "xml" prefix is predefined and needs no declaration.
        if (ns->prefix && xmlStrEqual(ns->prefix, utf8("xml"))) continue;
        found.push_back(nodeBorrowingNamespace(ns));
    }
    return found;
}

// The order matters: the new records are made while the old ones still exist, since the given
// wrappers may borrow the old ones (as those from namespaces() do), and every use is repointed
// before the old ones are freed.
void XMLModelElement::setNamespaces(const Nodes& namespaces) {
    if (!node_) return;
    releaseCachedValues();
    std::vector<xmlNsPtr> old;
    for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) old.push_back(ns);
    node_->nsDef = nullptr;
    for (const auto& ns : namespaces) {
        // xmlNewNs copies both strings and refuses a prefix the element already declares, so the
        // first of two equal prefixes wins.
        if (xmlNsPtr record = ns ? ns->XMLNamespace() : nullptr) xmlNewNs(node_, record->href, record->prefix);
    }
    repointNamespaces(node_, old);
    for (xmlNsPtr ns : old) xmlFreeNs(ns);
    fixUpNamespacesForNode(node_, node_);
}

void XMLModelElement::addNamespace(const XMLModelNode& ns) {
    xmlNsPtr record = ns.XMLNamespace();
    if (!node_ || !record) return;
    releaseCachedValues();
    xmlNewNs(node_, record->href, record->prefix);
    // Names that were waiting for this namespace are bound now: with prefix a just added, an
    // unbound descendant "a:b" becomes "b" in that namespace.
    fixUpNamespacesForNode(node_, node_);
}

void XMLModelElement::addChild(const XMLModelNode& child) {
    if (!node_ || !child.XMLNode()) return;
    if (child.kind() == Attribute) {
        addAttribute(child);
        return;
    }
    if (child.kind() == Document) return;  // a document cannot become a child
    releaseCachedValues();
    xmlNodePtr copy = xmlDocCopyNode(child.XMLNode(), node_->doc, 1);
    if (!copy) return;
    // When text is merged the copy is already freed, so from here on only the returned node may be
    // used.
    xmlNodePtr added = xmlAddChild(node_, copy);  // adjacent text may be merged into one node
    if (!added) {
        // After a failed add the copy still belongs to this method.
        xmlFreeNode(copy);
        return;
    }
    fixUpNamespacesForNode(added, node_);
}

void XMLModelElement::removeChild(XMLModelNode& child) {
    xmlNodePtr node = child.XMLNode();
    if (!node_ || !node || node->parent != node_) return;  // only this element's own children
    // The caller must hold a pointer of its own to the child, because the cache dropped here may
    // otherwise be the wrapper's last owner.
    releaseCachedValues();
    xmlUnlinkNode(node);
    // A consuming wrapper frees the unlinked node itself when it dies; a borrowing one never
    // would.
    if (!child.shouldFreeXMLNode()) {
        freeNode(node);
        child.forgetNode();
    }
}

void XMLModelElement::addAttribute(const XMLModelNode& attribute) {
    xmlNodePtr source = attribute.XMLNode();
    if (!node_ || !source || !source->name) return;
    releaseCachedValues();
    xmlNsPtr sourceNs = source->ns;
    const bool exists = sourceNs ? xmlHasNsProp(node_, source->name, sourceNs->href) != nullptr
                                 : xmlHasProp(node_, source->name) != nullptr;
    // An attribute already present keeps its value.
    if (exists) return;
    xmlNsPtr ns = nullptr;
    if (sourceNs) {
        // A record for the same URI is reused even under another prefix: "a:x" is added as "b:x"
        // where b is bound to that URI.
        ns = xmlSearchNsByHref(node_->doc, node_, sourceNs->href);
        if (!ns) ns = xmlNewNs(node_, sourceNs->href, sourceNs->prefix);
    }
    xmlChar* value = xmlNodeGetContent(source);
    xmlAttrPtr added = xmlNewNsProp(node_, ns, source->name, value);
    // The new attribute has its own copy of the value.
    xmlFree(value);
    if (added) fixUpNamespacesForNode(reinterpret_cast<xmlNodePtr>(added), node_);
}

std::optional<std::string> XMLModelElement::resolvePrefixForNamespaceURI(const std::string& uri) const {
    if (!node_) return std::nullopt;
    xmlNsPtr ns = xmlSearchNsByHref(node_->doc, node_, utf8(uri));
    if (!ns) return std::nullopt;
    return ns->prefix ? std::string(reinterpret_cast<const char*>(ns->prefix)) : std::string();
}

// --- namespace fix-up ---

void XMLModelElement::deleteNamespacePtr(xmlNsPtr ns, xmlNodePtr node) {
    // Uses of the record are not looked for: the caller must repoint them. Walking by link lets
    // the first record be unhooked like the others.
    if (!ns || !node) return;
    for (xmlNsPtr* link = &node->nsDef; *link; link = &(*link)->next) {
        if (*link == ns) {
            *link = ns->next;
            ns->next = nullptr;
            xmlFreeNs(ns);
            return;
        }
    }
}

void XMLModelElement::fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint) {
    // One map serves the whole walk, so a substitution found on an element reaches its
    // descendants.
    NamespaceSubstitutionMap map;
    fixUpNamespacesForNode(node, graftPoint, map);
}

void XMLModelElement::fixUpNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint, NamespaceSubstitutionMap& map) {
    if (!isElementOrAttribute(node) || !graftPoint) return;
    // A node comes before its children and attributes because they may use a declaration that is
    // folded away here and need its entry in the map.
    fixQualifiedNamesForNode(node, graftPoint);
    fixDuplicateNamespacesForNode(node, graftPoint, map);
    if (node->type != XML_ELEMENT_NODE) return;
    for (xmlNodePtr child = node->children; child; child = child->next)
        fixUpNamespacesForNode(child, graftPoint, map);
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
        fixUpNamespacesForNode(reinterpret_cast<xmlNodePtr>(attribute), graftPoint, map);
}

void XMLModelElement::fixQualifiedNamesForNode(xmlNodePtr node, xmlNodePtr graftPoint) {
    // A name that already has a namespace is left alone.
    if (node->ns || !node->name) return;
    const std::string name(reinterpret_cast<const char*>(node->name));
    // The last colon is the separator, since a URI may contain colons: "{urn:x}:b" splits at index
    // 7 into "{urn:x}" and "b".
    const size_t colon = name.rfind(':');
    xmlDocPtr doc = graftPoint->doc;
    if (colon == std::string::npos) {
        if (xmlNsPtr ns = xmlSearchNs(doc, graftPoint, nullptr)) node->ns = ns;
        return;
    }
    if (colon + 1 == name.size()) return;
    const std::string prefix = name.substr(0, colon);
    const std::string local = name.substr(colon + 1);
    // Three characters are the two braces and at least one of the URI.
    if (prefix.size() >= 3 && prefix.front() == '{' && prefix.back() == '}') {
        const std::string uri = prefix.substr(1, prefix.size() - 2);
        if (xmlNsPtr ns = xmlSearchNsByHref(doc, graftPoint, utf8(uri))) {
            node->ns = ns;
            xmlNodeSetName(node, utf8(local));
            return;
        }
    }
    // If neither lookup finds a record the name stays as it is, and a later fix-up can still bind
    // it.
    xmlNsPtr ns = xmlSearchNs(doc, graftPoint, prefix.empty() ? nullptr : utf8(prefix));
    if (ns) {
        node->ns = ns;
        xmlNodeSetName(node, utf8(local));
    }
}

void XMLModelElement::fixDuplicateNamespacesForNode(xmlNodePtr node, xmlNodePtr graftPoint,
                                                    NamespaceSubstitutionMap& map) {
    if (node->type == XML_ELEMENT_NODE) {
        for (xmlNsPtr ns = node->nsDef; ns;) {
            // Read first, because the record may be freed below.
            xmlNsPtr next = ns->next;
            xmlNsPtr inScope = xmlSearchNs(graftPoint->doc, graftPoint, ns->prefix);
            // When the node is the graft point itself the lookup can return its own record, which
            // must stay. Both prefix and URI have to agree, so a prefix bound anew to another URI
            // is kept.
            if (inScope && inScope != ns && xmlStrEqual(inScope->href, ns->href)) {
                // The key soon points at a freed record; it is only compared, never followed.
                map[ns] = inScope;
                if (node->ns == ns) node->ns = inScope;
                deleteNamespacePtr(ns, node);
            }
            ns = next;
        }
    }
    // Covers nodes below the one whose declaration was folded away.
    if (auto found = map.find(node->ns); node->ns && found != map.end()) node->ns = found->second;
}

}  // namespace pos
