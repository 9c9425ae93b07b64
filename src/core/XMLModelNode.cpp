/*
 * Wraps libxml2 nodes and namespace records in shared objects that can be read, copied, compared,
 * serialised and queried by XPath. A wrapper is made around either a node or a namespace record,
 * with a flag that says whether it frees it: consuming wrappers do, borrowing ones rely on the
 * tree staying alive. Names and child wrappers are cached on first use, so code that changes the
 * tree must call releaseCachedValues first. A name made with a URI is stored as "{uri}:local"
 * until XMLModelElement's fix-up binds it to a real record.
 */
#include "core/XMLModelNode.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "core/XMLModelElement.h"
#include "core/XMLStringsCache.h"

namespace pos {

namespace {

// The parser is set up once, when this library part is loaded, before any thread exists.
[[maybe_unused]] const bool parserInitialised = [] {
    xmlInitParser();
    return true;
}();

// libxml reads up to the first zero byte, so text after an embedded zero is not seen.
const xmlChar* xmlChars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// A null text and an empty one stay distinct: none against "".
std::optional<std::string> optionalString(const xmlChar* text) {
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text));
}

platform::Error xmlError(long code, std::map<std::string, std::string> userInfo = {}) {
    return platform::Error{XMLModelNode::kErrorDomain, code, "", std::move(userInfo)};
}

// These nodes are really xmlDoc structs, whose later fields differ from those of xmlNode, and they
// need their own copy and free calls.
bool isDocumentType(int type) {
    return type == XML_DOCUMENT_NODE || type == XML_HTML_DOCUMENT_NODE || type == XML_DOCB_DOCUMENT_NODE;
}

void ignoreError(void*, xmlErrorPtr) {}

// Drops ignorable blank text nodes and turns CDATA sections into plain text nodes: 256 + 16384.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NOCDATA;  // 16640

}  // namespace

XMLModelNode::XMLModelNode(xmlNodePtr node, xmlNsPtr ns, bool shouldFree)
    : node_(node), ns_(ns), shouldFreeXMLNode_(shouldFree) {}

XMLModelNode::~XMLModelNode() {
    // A borrowing wrapper leaves its node to the tree that holds it.
    if (!shouldFreeXMLNode_) return;
    if (ns_) xmlFreeNs(ns_);
    if (node_) freeNode(node_);
}

// Unlinks the node first, as libxml's free calls do not, so that no parent or sibling keeps a
// pointer to freed memory. Documents, attributes and other nodes each need their own free call.
void XMLModelNode::freeNode(xmlNodePtr node) {
    if (isDocumentType(node->type)) {
        xmlFreeDoc(reinterpret_cast<xmlDocPtr>(node));
        return;
    }
    xmlUnlinkNode(node);
    if (node->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    else
        xmlFreeNode(node);
}

std::shared_ptr<XMLModelNode> XMLModelNode::wrap(xmlNodePtr node, bool shouldFree) {
    if (!node) return nullptr;
    // libxml hands out namespace records cast to node pointers, in XPath results for instance.
    // Both structs have their type in the same place, so it can be tested before the cast back.
    if (node->type == XML_NAMESPACE_DECL)
        return std::shared_ptr<XMLModelNode>(new XMLModelNode(nullptr, reinterpret_cast<xmlNsPtr>(node), shouldFree));
    // Casts to XMLModelElement elsewhere rely on every element node getting this class here.
    if (node->type == XML_ELEMENT_NODE) return std::shared_ptr<XMLModelNode>(new XMLModelElement(node, shouldFree));
    return std::shared_ptr<XMLModelNode>(new XMLModelNode(node, nullptr, shouldFree));
}

std::shared_ptr<XMLModelNode> XMLModelNode::nodeConsumingXMLNode(xmlNodePtr node) { return wrap(node, true); }
std::shared_ptr<XMLModelNode> XMLModelNode::nodeBorrowingXMLNode(xmlNodePtr node) { return wrap(node, false); }

std::shared_ptr<XMLModelNode> XMLModelNode::nodeConsumingNamespace(xmlNsPtr ns) {
    if (!ns) return nullptr;
    return std::shared_ptr<XMLModelNode>(new XMLModelNode(nullptr, ns, true));
}

std::shared_ptr<XMLModelNode> XMLModelNode::nodeBorrowingNamespace(xmlNsPtr ns) {
    if (!ns) return nullptr;
    return std::shared_ptr<XMLModelNode>(new XMLModelNode(nullptr, ns, false));
}

xmlDocPtr XMLModelNode::readDocument(const char* bytes, size_t size) {
    // The parser takes the size as an int.
    if (!bytes || size == 0 || size > size_t(INT_MAX)) return nullptr;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return nullptr;
    context->sax->serror = &ignoreError;  // the caller answers a failure with its own error
    // Without the recovery option, input that is not well-formed gives null. The caller owns the
    // document, which does not depend on the context freed next.
    xmlDocPtr doc = xmlCtxtReadMemory(context, bytes, int(size), nullptr, nullptr, kParseOptions);
    xmlFreeParserCtxt(context);
    return doc;
}

// --- factories ---

std::shared_ptr<XMLModelElement> XMLModelNode::elementWithName(const std::string& name) {
    // The name is stored as given, so "a:b" keeps its colon until the element is added to a parent
    // that has a in scope.
    xmlNodePtr node = xmlNewNode(nullptr, xmlChars(name));
    return std::static_pointer_cast<XMLModelElement>(nodeConsumingXMLNode(node));
}

std::shared_ptr<XMLModelElement> XMLModelNode::elementWithNameStringValue(const std::string& name,
                                                                          const std::string& value) {
    auto element = elementWithName(name);
    if (!element) return nullptr;
    // The value is taken literally, so characters such as "<" need no escaping by the caller.
    xmlNodePtr text = xmlNewText(xmlChars(value));
    if (!text) return nullptr;
    if (!xmlAddChild(element->XMLNode(), text)) {
        // Only a successful add passes the text node to the element.
        xmlFreeNode(text);
        return nullptr;
    }
    return element;
}

std::shared_ptr<XMLModelElement> XMLModelNode::elementWithNameURI(const std::string& name, const std::string& uri) {
    // Any prefix in the name is dropped: "x:item" with the URI "urn:u" becomes "{urn:u}:item".
    return elementWithName(detachedName(uri, localNameForName(name)));
}

std::shared_ptr<XMLModelNode> XMLModelNode::attributeWithName(const std::string& name, const std::string& value) {
    // An attribute without an element is a tree of its own, which the consuming wrapper frees.
    xmlAttrPtr attribute = xmlNewProp(nullptr, xmlChars(name), xmlChars(value));
    return nodeConsumingXMLNode(reinterpret_cast<xmlNodePtr>(attribute));
}

std::shared_ptr<XMLModelNode> XMLModelNode::attributeWithNameURI(const std::string& name, const std::string& uri,
                                                                 const std::string& value) {
    return attributeWithName(detachedName(uri, localNameForName(name)), value);
}

std::shared_ptr<XMLModelNode> XMLModelNode::textWithStringValue(const std::string& value) {
    return nodeConsumingXMLNode(xmlNewText(xmlChars(value)));
}

std::shared_ptr<XMLModelNode> XMLModelNode::namespaceWithName(const std::string& name, const std::string& uri) {
    // An empty name means the default namespace, which libxml marks by a null prefix.
    return nodeConsumingNamespace(xmlNewNs(nullptr, xmlChars(uri), name.empty() ? nullptr : xmlChars(name)));
}

std::string XMLModelNode::localNameForName(std::string_view name) {
    // Cuts at the first colon: "a:b" gives "b", while "a:" has nothing after the colon and comes
    // back whole.
    const size_t colon = name.find(':');
    if (colon != std::string_view::npos && colon + 1 < name.size()) return std::string(name.substr(colon + 1));
    return std::string(name);
}

std::optional<std::string> XMLModelNode::prefixForName(std::string_view name) {
    // "a:b" gives "a", ":b" gives an empty prefix, and "b" gives none.
    const size_t colon = name.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::string(name.substr(0, colon));
}

std::string XMLModelNode::detachedName(std::string_view uri, std::string_view localName) {
    // The fix-up splits this form at its last colon, so the local name must not contain one.
    return "{" + std::string(uri) + "}:" + std::string(localName);
}

// --- reading ---

XMLModelNode::Kind XMLModelNode::kindForType(int type) {
    switch (type) {
        case XML_DOCUMENT_NODE: case XML_DOCUMENT_TYPE_NODE: case XML_DOCUMENT_FRAG_NODE:
        case XML_HTML_DOCUMENT_NODE: case XML_DOCB_DOCUMENT_NODE: return Document;
        case XML_ELEMENT_NODE: return Element;
        case XML_ATTRIBUTE_NODE: return Attribute;
        case XML_NAMESPACE_DECL: return Namespace;
        case XML_PI_NODE: case XML_XINCLUDE_START: case XML_XINCLUDE_END: return ProcessingInstruction;
        case XML_COMMENT_NODE: return Comment;
        case XML_TEXT_NODE: case XML_CDATA_SECTION_NODE: return Text;
        case XML_DTD_NODE: return DTD;
        case XML_ENTITY_REF_NODE: case XML_ENTITY_NODE: case XML_ENTITY_DECL: return EntityDeclaration;
        case XML_ATTRIBUTE_DECL: return AttributeDeclaration;
        case XML_ELEMENT_DECL: return ElementDeclaration;
        case XML_NOTATION_NODE: return NotationDeclaration;
        default: return Invalid;
    }
}

XMLModelNode::Kind XMLModelNode::kind() const {
    // A namespace wrapper has no node, so the record is tested first. A wrapper whose node was
    // taken away by removeChild is Invalid.
    if (ns_) return Namespace;
    return node_ ? kindForType(node_->type) : Invalid;
}

xmlDocPtr XMLModelNode::document() const {
    if (!node_) return nullptr;
    if (isDocumentType(node_->type)) return reinterpret_cast<xmlDocPtr>(node_);
    // Null for a detached node, which nodesForXPath takes as the sign to build a temporary
    // document.
    return node_->doc;
}

std::shared_ptr<const std::string> XMLModelNode::stringFromXMLString(const xmlChar* text) const {
    if (!text) return nullptr;
    const std::string_view bytes(reinterpret_cast<const char*>(text));
    const bool cachedKind = node_ && (node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE ||
                                      node_->type == XML_TEXT_NODE);
    xmlDocPtr doc = cachedKind ? node_->doc : nullptr;
    // Whatever sits in _private is taken to be the strings cache, so nothing else may be stored
    // there on a document whose nodes are wrapped. Nodes without such a document get a string of
    // their own.
    if (doc && doc->_private) return static_cast<XMLStringsCache*>(doc->_private)->stringFor(bytes);
    return std::make_shared<const std::string>(bytes);
}

std::optional<std::string> XMLModelNode::stringValue() const {
    if (ns_) return optionalString(ns_->href);
    if (!node_) return std::nullopt;
    // libxml joins the text of all descendants into a new buffer: an element holding "x" and a
    // child holding "y" gives "xy". The buffer must be freed, but not before it has been read.
    xmlChar* content = xmlNodeGetContent(node_);
    auto shared = stringFromXMLString(content);
    xmlFree(content);
    if (!shared) return std::nullopt;
    return *shared;
}

void XMLModelNode::setStringValue(const std::string& value) {
    if (ns_) {
        // The record owns its URI, so the old text is freed and the new one allocated by libxml.
        // Every node that uses the record sees the change.
        if (ns_->href) xmlFree(const_cast<xmlChar*>(ns_->href));
        ns_->href = xmlStrdup(xmlChars(value));
        return;
    }
    if (!node_) return;
    // Setting the content frees the present children, and cached wrappers would still point at
    // them.
    releaseCachedValues();
    xmlNodeSetContent(node_, xmlChars(value));
}

std::optional<std::string> XMLModelNode::XMLString() const {
    // The dump call accepts a namespace record in place of a node and writes it as a declaration.
    xmlNodePtr node = ns_ ? reinterpret_cast<xmlNodePtr>(ns_) : node_;
    if (!node) return std::nullopt;
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer) return std::nullopt;
    std::optional<std::string> text;
    if (xmlNodeDump(buffer, document(), node, 0, 0) >= 0) {
        std::string dumped(reinterpret_cast<const char*>(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
        const char* blank = " \t\r\n";
        const size_t first = dumped.find_first_not_of(blank);
        // Trims both ends: in "  ab " the first and last kept positions are 2 and 3, so 3 - 2 + 1
        // = 2 characters remain. A dump of blanks alone gives an empty string, not none.
        text = first == std::string::npos ? std::string() : dumped.substr(first, dumped.find_last_not_of(blank) - first + 1);
    }
    xmlBufferFree(buffer);
    return text;
}

std::optional<std::string> XMLModelNode::qualifiedName() const {
    // The name of a namespace is its prefix, empty for the default one.
    if (ns_) return ns_->prefix ? std::string(reinterpret_cast<const char*>(ns_->prefix)) : std::string();
    if (!node_) return std::nullopt;
    const bool hasNamespace = node_->type == XML_ELEMENT_NODE || node_->type == XML_ATTRIBUTE_NODE;
    if (hasNamespace && node_->ns && node_->ns->prefix && node_->name)
        return std::string(reinterpret_cast<const char*>(node_->ns->prefix)) + ":" +
               reinterpret_cast<const char*>(node_->name);
    if (!node_->name) return std::nullopt;
    // The null check above matters here, since a null text would give a null pointer to
    // dereference.
    auto shared = stringFromXMLString(node_->name);
    return *shared;
}

std::optional<std::string> XMLModelNode::name() {
    // An empty cache means "not worked out yet", so a node without a name is asked again on each
    // call.
    if (!cachedName_) cachedName_ = qualifiedName();
    return cachedName_;
}

std::optional<std::string> XMLModelNode::localName() {
    if (ns_) return qualifiedName();
    if (!node_ || !node_->name) return std::nullopt;
    // A bound name is stored without its prefix; the cut matters for names that still carry one.
    return localNameForName(reinterpret_cast<const char*>(node_->name));
}

std::string XMLModelNode::prefix() const {
    if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE)) return {};
    if (!node_->ns || !node_->ns->prefix) return {};
    return reinterpret_cast<const char*>(node_->ns->prefix);
}

std::optional<std::string> XMLModelNode::URI() const {
    if (!node_ || (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE)) return std::nullopt;
    // A name still in its unbound form has no record and so no URI.
    return node_->ns ? optionalString(node_->ns->href) : std::nullopt;
}

const XMLModelNode::Nodes& XMLModelNode::children() {
    if (!cachedChildren_) {
        // Created before the walk, so that a node without children is remembered too. The wrappers
        // borrow, and the returned reference is good until the cache is released.
        cachedChildren_.emplace();
        if (node_) {
            for (xmlNodePtr child = node_->children; child; child = child->next)
                cachedChildren_->push_back(nodeBorrowingXMLNode(child));
        }
    }
    return *cachedChildren_;
}

size_t XMLModelNode::childCount() {
    // Without a cached list the nodes are counted directly, which saves making wrappers.
    if (cachedChildren_) return cachedChildren_->size();
    size_t count = 0;
    if (node_) {
        for (xmlNodePtr child = node_->children; child; child = child->next) ++count;
    }
    return count;
}

std::shared_ptr<XMLModelNode> XMLModelNode::childAtIndex(size_t index) {
    const auto& nodes = children();
    return index < nodes.size() ? nodes[index] : nullptr;
}

// The caller owns the result. A namespace copy comes back cast to a node pointer and must be
// recognised by its type before it is used or freed.
xmlNodePtr XMLModelNode::XMLNodeCopy() const {
    if (ns_) return reinterpret_cast<xmlNodePtr>(xmlCopyNamespace(ns_));
    if (!node_) return nullptr;
    if (isDocumentType(node_->type)) return reinterpret_cast<xmlNodePtr>(xmlCopyDoc(document(), 1));
    if (node_->type == XML_ATTRIBUTE_NODE)
        return reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(node_)));
    // No document: the copy must not point into a tree that may be freed before it.
    return xmlDocCopyNode(node_, nullptr, 1);
}

std::shared_ptr<XMLModelNode> XMLModelNode::copy() const {
    if (ns_) return nodeConsumingNamespace(xmlCopyNamespace(ns_));
    // The copy owns its node, so it may outlive the tree it came from.
    return nodeConsumingXMLNode(XMLNodeCopy());
}

bool XMLModelNode::isEqual(const XMLModelNode& constOther) {
    // The cast is needed because name() fills a cache; nothing else of the other node changes.
    auto& other = const_cast<XMLModelNode&>(constOther);
    if (this == &other) return true;
    // Two wrappers of one node or record are equal without further work.
    if ((node_ && node_ == other.node_) || (ns_ && ns_ == other.ns_)) return true;
    // The cheap tests come first, as the last step serialises both subtrees. That step compares
    // text, so differing prefixes or attribute order make nodes unequal.
    if (kind() != other.kind()) return false;
    if (name() != other.name()) return false;
    if (URI() != other.URI()) return false;
    // The whole node: attributes, text and every descendant.
    return XMLString() == other.XMLString();
}

size_t XMLModelNode::hash() {
    // Equal nodes must hash alike, so only parts that isEqual also compares go in. Renaming the
    // node changes its hash.
    return std::hash<std::string>()(name().value_or("")) ^ std::hash<unsigned>()(kind());
}

std::string XMLModelNode::description() const {
    char head[64];
    std::snprintf(head, sizeof head, "XMLModelNode %p", static_cast<const void*>(this));
    const int type = ns_ ? XML_NAMESPACE_DECL : node_ ? int(node_->type) : -1;
    return std::string(head) + " {type:" + std::to_string(type) + " name:" + qualifiedName().value_or("(null)") +
           " xml:\"" + XMLString().value_or("(null)") + "\"}";
}

void XMLModelNode::releaseCachedValues() {
    // Clears this wrapper's own caches only. Child wrappers that a caller still holds live on with
    // theirs.
    cachedName_.reset();
    cachedChildren_.reset();
    cachedAttributes_.reset();
}

// --- XPath ---

std::optional<XMLModelNode::Nodes> XMLModelNode::nodesForXPath(const std::string& path, platform::Error* error) {
    return nodesForXPath(path, nullptr, error);
}

std::optional<XMLModelNode::Nodes> XMLModelNode::nodesForXPath(const std::string& path,
                                                               const NamespaceMap* namespaces,
                                                               platform::Error* error) {
    auto fail = [&](platform::Error failure) -> std::optional<Nodes> {
        if (error) *error = std::move(failure);
        return std::nullopt;
    };
    // A detached node gets a temporary document; attributes and namespaces cannot be its root.
    xmlDocPtr doc = document();
    // Stays null unless a temporary document is made, and so tells the release step whether there
    // is one to free.
    xmlNodePtr top = nullptr;
    if (node_ && !doc) {
        xmlNodePtr topmost = node_;
        while (topmost->parent) topmost = topmost->parent;
        if (topmost->type != XML_ATTRIBUTE_NODE) {  // an attribute cannot stand as a document's root
            top = topmost;
            doc = xmlNewDoc(xmlChars("1.0"));
            xmlDocSetRootElement(doc, top);
        }
    }
    // The borrowed tree is unhooked and its document pointers cleared before the temporary
    // document is freed; otherwise the caller's nodes would be freed with it. Every way out after
    // the document is made has to pass here.
    auto releaseTemporary = [&] {
        if (!top) return;
        xmlUnlinkNode(top);
        xmlSetTreeDoc(top, nullptr);
        doc->children = doc->last = nullptr;
        xmlFreeDoc(doc);
    };
    // Reached by namespace wrappers, empty wrappers and nodes whose topmost ancestor is a detached
    // attribute.
    if (!node_ || !doc) return fail(xmlError(-1, {{"error", "invalid node"}}));

    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (!context) {
        releaseTemporary();
        return fail(xmlError(-1));
    }
    // Relative paths start at this node.
    context->node = node_;
    context->error = &ignoreError;  // failures are answered through the error, not printed
    if (namespaces) {
        for (const auto& [prefix, uri] : *namespaces) xmlXPathRegisterNs(context, xmlChars(prefix), xmlChars(uri));
    } else {
        xmlNodePtr scope = isDocumentType(node_->type) ? xmlDocGetRootElement(doc) : node_;
        const bool hasNamespace = scope && (scope->type == XML_ELEMENT_NODE || scope->type == XML_ATTRIBUTE_NODE);
        // Starts at the record the node itself uses and goes on through those declared after it on
        // the same element. Other prefixes need an explicit map.
        for (xmlNsPtr ns = hasNamespace ? scope->ns : nullptr; ns; ns = ns->next) {
            if (!ns->href) continue;
            xmlXPathRegisterNs(context, ns->prefix ? ns->prefix : xmlChars("_def_ns"), ns->href);
        }
    }

    std::optional<Nodes> result;
    xmlXPathObjectPtr object = xmlXPathEval(xmlChars(path), context);
    if (object) {
        // A path that yields a number, string or boolean, such as "count(item)", succeeds with an
        // empty list. On success the error is left untouched.
        result.emplace();
        if (object->type == XPATH_NODESET && object->nodesetval) {
            for (int i = 0; i < object->nodesetval->nodeNr; ++i) {
                xmlNodePtr found = object->nodesetval->nodeTab[i];
                // Namespace nodes of a node set belong to the set: keep a copy of their own.
                if (found->type == XML_NAMESPACE_DECL)
                    result->push_back(nodeConsumingNamespace(xmlCopyNamespace(reinterpret_cast<xmlNsPtr>(found))));
                else
                    result->push_back(nodeBorrowingXMLNode(found));
            }
        }
        // Frees the set and its namespace entries but not the tree nodes, which the results go on
        // borrowing.
        xmlXPathFreeObject(object);
    } else if (error) {
        // Read before the context is freed, because the error details belong to it.
        std::map<std::string, std::string> info;
        if (context->lastError.str1) info["error"] = context->lastError.str1;
        *error = xmlError(context->lastError.code, std::move(info));
    }
    // The context refers to the document, so it goes before a temporary document does.
    xmlXPathFreeContext(context);
    releaseTemporary();
    return result;
}

}  // namespace pos
