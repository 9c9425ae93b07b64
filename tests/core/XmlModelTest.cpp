// The XML document model on libxml2: the update document, XPath, elements, attributes,
// namespaces, editing, equality and malformed input.
#include <gtest/gtest.h>

#include "core/XMLModelDocument.h"
#include "core/XMLModelElement.h"
#include "core/XMLStringsCache.h"

using pos::XMLModelDocument;
using pos::XMLModelElement;
using pos::XMLModelNode;

namespace {

// The details here are used by the tests below: a url with an escaped ampersand, a scription with
// nested markup, a groupid with two versions, a CDATA section and a vendor without devices. The
// indentation matters too, because it produces the blank text that the parser is expected to drop.
// Adding a groupid, device or vendor changes counts in several tests.
const char* kUpdateConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<UPDATE>
  <App>
    <groupid name="vIM01.0001.10">
      <url>itms-services://?action=download-manifest&amp;url=https://update.example/app10.plist</url>
      <scription>当前版本</scription>
      <version>10</version>
    </groupid>
    <groupid name="vIM01.0001.11">
      <url>https://update.example/app11.plist</url>
      <scription>修复<b>签名</b>问题</scription>
      <version>11</version>
      <version>12</version>
    </groupid>
  </App>
  <Hardware>
    <vendor name="Zelqa">
      <device name="R8"><version>2.1.0</version><url>https://update.example/r8.bin</url><scription><![CDATA[fix <ble>]]></scription></device>
      <device name="R9"><version>1.0.0</version></device>
    </vendor>
    <vendor name="Other"/>
  </Hardware>
</UPDATE>
)";

// A null error is accepted, so tests that only need the document can leave it out.
std::shared_ptr<XMLModelDocument> parse(const std::string& xml, platform::Error* error = nullptr) {
    return XMLModelDocument::documentWithXMLString(xml, 0, error);
}

// XPath and child access return the general node type. The cast gives null for a node that is not
// an element, so callers check the result where the kind is in doubt.
std::shared_ptr<XMLModelElement> asElement(const std::shared_ptr<XMLModelNode>& node) {
    return std::dynamic_pointer_cast<XMLModelElement>(node);
}

TEST(XmlModelTest, ReadsTheUpdateDocumentAsTheUpdateCheckDoes) {
    // Starts with a code other than zero. With a fresh error object the check below would pass
    // even if the parser never touched it.
    platform::Error error{"stale", 5, "", {}};
    auto doc = XMLModelDocument::documentWithData(platform::bytesFromString(kUpdateConfig), 0, &error);
    ASSERT_TRUE(doc);
    EXPECT_EQ(error.code, 0);  // a successful parse clears the error

    auto groups = doc->nodesForXPath("/UPDATE/App/groupid", &error);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    auto first = asElement((*groups)[0]);
    auto second = asElement((*groups)[1]);
    // Stops the test here if a cast failed, since the lines below dereference both pointers.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->attributeForName("name")->stringValue(), "vIM01.0001.10");
    EXPECT_EQ(second->attributeForName("name")->stringValue(), "vIM01.0001.11");
    ASSERT_EQ(first->elementsForName("url").size(), 1u);
    // The source text has the entity for the ampersand, and the value comes back with the plain
    // character.
    EXPECT_EQ(first->elementsForName("url")[0]->stringValue(),
              "itms-services://?action=download-manifest&url=https://update.example/app10.plist");
    EXPECT_EQ(first->elementsForName("scription")[0]->stringValue(), "当前版本");
    auto versions = second->elementsForName("version");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]->stringValue(), "11");
    EXPECT_EQ(versions[1]->stringValue(), "12");
    // The string value joins the text of all descendants: the part before the b element, the part
    // inside it and the part after it.
    EXPECT_EQ(second->elementsForName("scription")[0]->stringValue(), "修复签名问题");  // nested markup
    // A missing child gives an empty list, while a missing attribute gives a null pointer, so the
    // two need different checks before use.
    EXPECT_TRUE(second->elementsForName("nosuch").empty());
    EXPECT_EQ(second->attributeForName("nosuch"), nullptr);

    auto vendors = doc->nodesForXPath("/UPDATE/Hardware/vendor", &error);
    ASSERT_TRUE(vendors);
    ASSERT_EQ(vendors->size(), 2u);
    auto zelqa = asElement((*vendors)[0]);
    auto devices = zelqa->elementsForName("device");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->attributeForName("name")->stringValue(), "R8");
    // back() takes the last of possibly several version elements, so with more than one the later
    // entry would count.
    EXPECT_EQ(devices[0]->elementsForName("version").back()->stringValue(), "2.1.0");
    auto cdata = devices[0]->elementsForName("scription")[0]->childAtIndex(0);
    ASSERT_TRUE(cdata);
    EXPECT_EQ(cdata->kind(), XMLModelNode::Text);  // CDATA comes back as text
    EXPECT_EQ(cdata->stringValue(), "fix <ble>");

    auto data = doc->XMLData();
    ASSERT_TRUE(data);
    // Parsing the written bytes again checks that they form a complete document, without tying the
    // test to the exact layout of the output.
    auto reparsed = XMLModelDocument::documentWithData(*data, 0, nullptr);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->nodesForXPath("/UPDATE/App/groupid", nullptr)->size(), 2u);
}

TEST(XmlModelTest, BlankTextIsDroppedAndChildrenKeepDocumentOrder) {
    auto doc = parse(kUpdateConfig);
    auto root = doc->rootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "UPDATE");
    EXPECT_EQ(root->kind(), XMLModelNode::Element);
    // With the indentation kept there would be five children: blank text before App, between the
    // two elements and after Hardware.
    ASSERT_EQ(root->childCount(), 2u);
    EXPECT_EQ(root->childAtIndex(0)->name(), "App");
    EXPECT_EQ(root->childAtIndex(1)->name(), "Hardware");
    // An index past the end gives null and does not throw.
    EXPECT_EQ(root->childAtIndex(2), nullptr);
    auto group = asElement(root->childAtIndex(0)->childAtIndex(0));
    ASSERT_EQ(group->children().size(), 3u);
    ASSERT_EQ(group->attributes().size(), 1u);
    EXPECT_EQ(group->attributes()[0]->kind(), XMLModelNode::Attribute);
    // Both sides are shared pointers, so this asks for the very same wrapper object: an attribute
    // already wrapped is not wrapped a second time.
    EXPECT_EQ(group->attributeForXMLNode(group->XMLNode()->properties), group->attributes()[0]);
}

TEST(XmlModelTest, XPathResultsAndErrors) {
    auto doc = parse(kUpdateConfig);
    // XPath treats the error differently from parsing. A successful query leaves it alone, so the
    // value 99 has to survive the first two queries and be overwritten by the third.
    platform::Error error{"untouched", 99, "", {}};
    auto none = doc->nodesForXPath("/UPDATE/Nothing", &error);
    // An expression that matches no node gives an empty list, and only a failed query gives no
    // list. Callers have to tell these two apart.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(error.code, 99);  // no error on a result

    auto count = doc->nodesForXPath("count(//device)", &error);  // not a node set: empty, no error
    ASSERT_TRUE(count);
    EXPECT_TRUE(count->empty());

    auto bad = doc->nodesForXPath("/UPDATE/[", &error);
    EXPECT_FALSE(bad);
    EXPECT_EQ(error.domain, "com.XMLModel");
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.code, 99);
    EXPECT_EQ(error.userInfo["error"], "/UPDATE/[");  // the failing expression, as libxml2 names it

    // Relative paths start at the node.
    auto hardware = doc->nodesForXPath("/UPDATE/Hardware", nullptr)->at(0);
    // The context node is Hardware, so vendor means its children, and the result holds attribute
    // nodes, not elements.
    auto names = hardware->nodesForXPath("vendor/@name", nullptr);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[1]->stringValue(), "Other");
}

TEST(XmlModelTest, MalformedInputIsAnErrorNotACrash) {
    // The cases cover empty input, plain text, crossed tags, a repeated attribute, a declaration
    // without a root element, a zero byte inside the text and content after the root. The
    // zero-byte case needs the explicit length, because a string built from the bare literal would
    // end at that byte.
    const std::string cases[] = {
        "",
        "not xml",
        "<UPDATE><App></UPDATE>",
        "<UPDATE attr=\"1\" attr=\"2\"/>",
        "<?xml version=\"1.0\"?>",
        std::string("<UPDATE>\0</UPDATE>", 19),
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>x",
    };
    for (const auto& text : cases) {
        platform::Error error;
        EXPECT_FALSE(XMLModelDocument::documentWithData(platform::bytesFromString(text), 7, &error)) << text;
        EXPECT_EQ(error.domain, "com.XMLModel");
        // The code is the same -1 for each kind of parse failure, so callers cannot tell the
        // causes apart by it.
        EXPECT_EQ(error.code, -1);
        EXPECT_FALSE(XMLModelElement::elementWithXMLString(text, &error)) << text;
    }
    // An external entity is never read from disk.
    auto doc = parse("<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>");
    // Either outcome is accepted, a refused parse or a document whose entity stays unresolved.
    // What must not appear is the text root:, which usually starts the named file on Unix systems.
    if (doc) {
        EXPECT_EQ(doc->rootElement()->stringValue().value_or("").find("root:"), std::string::npos);
    }
}

TEST(XmlModelTest, DefaultNamespaceIsReachedThroughItsPrefix) {
    auto doc = parse(R"(<UPDATE xmlns="urn:update" xmlns:x="urn:x"><App><groupid/></App><x:extra/></UPDATE>)");
    ASSERT_TRUE(doc);
    // In XPath 1.0 a name without a prefix means no namespace, so it cannot match elements in a
    // default namespace. The document's default namespace is bound to _def_ns for queries, and
    // each step of the path needs that prefix.
    EXPECT_TRUE(doc->nodesForXPath("/UPDATE/App/groupid", nullptr)->empty());
    EXPECT_EQ(doc->nodesForXPath("/_def_ns:UPDATE/_def_ns:App/_def_ns:groupid", nullptr)->size(), 1u);
    EXPECT_EQ(doc->nodesForXPath("/_def_ns:UPDATE/x:extra", nullptr)->size(), 1u);
    // A map supplied by the caller brings its own prefixes. Only the URI has to agree with the
    // document, so u works although the document never declares it.
    XMLModelNode::NamespaceMap mine = {{"u", "urn:update"}};
    EXPECT_EQ(doc->nodesForXPath("/u:UPDATE/u:App", &mine, nullptr)->size(), 1u);

    auto root = doc->rootElement();
    EXPECT_EQ(root->URI(), "urn:update");
    EXPECT_EQ(root->prefix(), "");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:x"), "x");
    // An empty prefix means the URI is the default namespace, while no value at all means it is
    // not declared. Testing only for an empty string would mix up the two.
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:update"), "");
    EXPECT_EQ(root->resolvePrefixForNamespaceURI("urn:none"), std::nullopt);
    EXPECT_EQ(root->namespaces().size(), 2u);
}

TEST(XmlModelTest, PrefixedNamesMatchByNamespaceOnlyWhenDeclared) {
    // The two literals join into one document with four elements whose local name is item: two in
    // urn:p, one without a namespace and one in urn:r.
    auto doc = parse(R"(<list xmlns:p="urn:p"><p:item>1</p:item><p:other/><p:item>2</p:item><item>3</item>)"
                     R"(<r:item xmlns:r="urn:r" p:id="a">4</r:item></list>)");
    ASSERT_TRUE(doc);
    auto root = doc->rootElement();
    auto inP = root->elementsForName("p:item");
    ASSERT_EQ(inP.size(), 2u);
    EXPECT_EQ(inP[0]->stringValue(), "1");
    EXPECT_EQ(inP[1]->stringValue(), "2");
    EXPECT_EQ(inP[0]->name(), "p:item");
    EXPECT_EQ(inP[0]->localName(), "item");
    // Finds just the item without a namespace, although three others share its local name.
    EXPECT_EQ(root->elementsForName("item").size(), 1u);
    EXPECT_EQ(root->elementsForLocalName("item", "urn:r").size(), 1u);
    EXPECT_TRUE(root->elementsForName("z:item").empty());  // z is not declared: plain text compare

    // Here z is declared on the child, not on the list element that is searched. The prefix cannot
    // be resolved from the list, so the match falls back to comparing the written name z:item.
    auto unbound = XMLModelElement::elementWithXMLString("<list><z:item xmlns:z=\"urn:z\"/></list>", nullptr);
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->elementsForName("z:item").size(), 1u);

    auto r = root->elementsForLocalName("item", "urn:r")[0];
    ASSERT_TRUE(r->attributeForName("id"));  // plain name finds a namespaced attribute
    EXPECT_EQ(r->attributeForName("p:id")->stringValue(), "a");
    // The lookup by local name takes the namespace URI instead of a prefix, so it does not depend
    // on which prefix the document chose.
    EXPECT_EQ(r->attributeForLocalName("id", "urn:p")->stringValue(), "a");
}

TEST(XmlModelTest, BuildingAndEditingATree) {
    auto root = XMLModelNode::elementWithName("UPDATE");
    auto app = XMLModelNode::elementWithName("App");
    // The tree has to be built from the inside out. addChild stores a copy, so app must have its
    // group and attribute before it is added to root; anything added to app afterwards would stay
    // out of root's tree.
    auto group = XMLModelNode::elementWithNameStringValue("groupid", "text");
    app->addChild(*group);
    // An attribute passed to addChild ends up in the start tag, not among the children, as the
    // serialised text below shows.
    app->addChild(*XMLModelNode::attributeWithName("name", "vIM"));
    app->addChild(*XMLModelNode::attributeWithName("name", "ignored"));  // an attribute of that name exists
    root->addChild(*app);
    EXPECT_EQ(root->XMLString(), "<UPDATE><App name=\"vIM\"><groupid>text</groupid></App></UPDATE>");

    // The given wrappers keep their own nodes: the tree holds copies.
    group->setStringValue("changed");
    EXPECT_EQ(root->elementsForName("App")[0]->elementsForName("groupid")[0]->stringValue(), "text");

    auto doc = XMLModelDocument::documentWithRootElement(*root);
    EXPECT_EQ(doc->nodesForXPath("/UPDATE/App/groupid", nullptr)->size(), 1u);
    auto docApp = doc->rootElement()->elementsForName("App")[0];
    auto child = docApp->elementsForName("groupid")[0];
    // Removal only works on a direct child. The groupid belongs to App, so asking the root to
    // remove it changes nothing, even though the root is one of its ancestors.
    doc->rootElement()->removeChild(*child);  // not its child: nothing happens
    EXPECT_EQ(docApp->childCount(), 1u);
    // Removing frees the libxml2 node, so each wrapper that borrows it has to forget its pointer.
    // The checks below show that child then reads as empty instead of reaching into freed memory.
    docApp->removeChild(*child);
    EXPECT_EQ(child->XMLNode(), nullptr);  // the borrowed node was freed with it
    EXPECT_EQ(child->stringValue(), std::nullopt);
    EXPECT_EQ(docApp->childCount(), 0u);
    // The query runs against the tree again after the removal, so it shows the node is gone from
    // the document and not just from the wrapper's view.
    EXPECT_EQ(doc->nodesForXPath("/UPDATE/App/groupid", nullptr)->size(), 0u);

    doc->setVersion("1.0");
    doc->setCharacterEncoding("UTF-8");
    const auto data = platform::stringFromBytes(*doc->XMLData());
    EXPECT_NE(data.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_NE(data.find("<App name=\"vIM\"/>"), std::string::npos);
}

TEST(XmlModelTest, DetachedNamesTakeTheirNamespaceWhenGrafted) {
    auto root = XMLModelElement::elementWithXMLString(R"(<r xmlns:a="urn:a"/>)", nullptr);
    ASSERT_TRUE(root);
    // A detached element has no declaration in scope to point to, so the URI is kept inside its
    // name. The prefix x is given up, and once grafted the element takes the prefix a that the
    // tree declares for urn:a.
    auto item = XMLModelNode::elementWithNameURI("x:item", "urn:a");
    EXPECT_EQ(item->name(), "{urn:a}:item");
    root->addChild(*item);
    root->addAttribute(*XMLModelNode::attributeWithNameURI("id", "urn:a", "7"));
    // One string checks both grafts: the braces are gone from the names, and no second declaration
    // of urn:a was written.
    EXPECT_EQ(root->XMLString(), R"(<r xmlns:a="urn:a" a:id="7"><a:item/></r>)");
    ASSERT_EQ(root->elementsForLocalName("item", "urn:a").size(), 1u);
    EXPECT_EQ(root->attributeForLocalName("id", "urn:a")->stringValue(), "7");

    // A duplicate declaration of a grafted child collapses into the one in scope.
    auto child = XMLModelElement::elementWithXMLString(R"(<a:inner xmlns:a="urn:a"><a:leaf/></a:inner>)", nullptr);
    // The child arrives with its own xmlns:a. Its whole subtree, including a:leaf, has to be moved
    // to the declaration on the root before the duplicate goes, otherwise the leaf would refer to
    // a record that no longer exists.
    root->addChild(*child);
    EXPECT_EQ(root->XMLString(), R"(<r xmlns:a="urn:a" a:id="7"><a:item/><a:inner><a:leaf/></a:inner></r>)");

    // Namespaces added later resolve prefixed names.
    auto plain = XMLModelNode::elementWithName("p:thing");
    plain->addNamespace(*XMLModelNode::namespaceWithName("p", "urn:p"));
    EXPECT_EQ(plain->URI(), "urn:p");
    // Replaces the whole set of declarations. The element was using the old record for p, so it
    // has to be tied to the new one, which the URI check below confirms.
    plain->setNamespaces({XMLModelNode::namespaceWithName("p", "urn:p2")});
    EXPECT_EQ(plain->URI(), "urn:p2");
    EXPECT_EQ(plain->XMLString(), R"(<p:thing xmlns:p="urn:p2"/>)");
    plain->setNamespaces({});
    EXPECT_EQ(plain->URI(), std::nullopt);  // never a record that was freed
    EXPECT_TRUE(plain->XMLString());
}

// Equality looks at the whole node, not only the name and the number of children.
TEST(XmlModelTest, EqualityComparesTheWholeNode) {
    // Each call parses afresh, so the two sides of a case never share a node and equality can only
    // come from their content.
    auto make = [](const char* xml) { return XMLModelElement::elementWithXMLString(xml, nullptr); };
    struct Case {
        const char* left;
        const char* right;
        bool equal;
    };
    // Each unequal pair differs in one respect: the text, an attribute value, the name of a child,
    // the element's own name or the namespace URI behind the same prefix.
    const Case cases[] = {
        {"<v>10</v>", "<v>10</v>", true},
        {"<v>10</v>", "<v>11</v>", false},
        {"<g name=\"a\"><v/></g>", "<g name=\"b\"><v/></g>", false},
        {"<g><v>1</v></g>", "<g><w>1</w></g>", false},
        {"<g><v>1</v></g>", "<h><v>1</v></h>", false},
        {"<p:g xmlns:p=\"urn:1\"/>", "<p:g xmlns:p=\"urn:2\"/>", false},
    };
    for (const auto& c : cases) {
        auto left = make(c.left);
        auto right = make(c.right);
        ASSERT_TRUE(left && right);
        EXPECT_EQ(left->isEqual(*right), c.equal) << c.left << " vs " << c.right;
        // Equal nodes must have equal hashes, but unequal ones may collide, so the hash is not
        // checked for the other cases.
        if (c.equal) {
            EXPECT_EQ(left->hash(), right->hash());
        }
    }
    auto doc = parse("<a><b/></a>");
    // Each call makes a new wrapper for the root, so the shared pointers differ while the nodes
    // compare equal. Code that looks for the same node should compare nodes, not pointers.
    auto one = doc->rootElement();
    auto two = doc->rootElement();
    EXPECT_NE(one, two);
    EXPECT_TRUE(*one == *two);  // two wrappers of one node
    EXPECT_FALSE(one->isEqual(*XMLModelNode::textWithStringValue("a")));
}

TEST(XmlModelTest, CopiesOutliveTheirDocument) {
    std::shared_ptr<XMLModelNode> copy;
    xmlNodePtr raw = nullptr;
    {
        auto doc = parse(kUpdateConfig);
        // [2] counts within the parent, so this is the second groupid under App. The list is never
        // empty here, and at() would throw if it were.
        auto group = doc->nodesForXPath("//groupid[2]", nullptr)->at(0);
        copy = group->copy();
        // Unlike copy(), this returns a bare libxml2 node that no wrapper owns. It belongs to the
        // caller, which is why the test frees it itself further down.
        raw = group->XMLNodeCopy();
    }
    ASSERT_TRUE(copy);
    // The copy owns its node, so it stays valid after the block above has released the document.
    EXPECT_TRUE(copy->shouldFreeXMLNode());
    EXPECT_EQ(asElement(copy)->attributeForName("name")->stringValue(), "vIM01.0001.11");
    auto versions = copy->nodesForXPath("version", nullptr);  // a detached tree gets a temporary document
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->size(), 2u);
    // The query needed a document and put a temporary one around the copy. That link has to be
    // cleared afterwards, or the node would keep a pointer to a document that is gone.
    EXPECT_EQ(copy->XMLNode()->doc, nullptr);
    xmlFreeNode(raw);

    // Text inside a detached attribute has no document to search in.
    auto attribute = XMLModelNode::attributeWithName("name", "value");
    auto text = attribute->childAtIndex(0);
    ASSERT_TRUE(text);
    platform::Error error;
    EXPECT_FALSE(text->nodesForXPath(".", &error));
    EXPECT_EQ(error.userInfo["error"], "invalid node");
}

TEST(XmlModelTest, NodeKindsNamesAndStrings) {
    auto doc = parse("<?xml version=\"1.0\"?><!-- note --><?pi data?><a xmlns:n=\"urn:n\">t<b/></a>");
    ASSERT_TRUE(doc);
    auto top = doc->nodesForXPath("/comment() | /processing-instruction()", nullptr);
    // The results come in document order, not in the order of the union, so the comment has to
    // stand before the instruction in the source.
    ASSERT_EQ(top->size(), 2u);
    EXPECT_EQ((*top)[0]->kind(), XMLModelNode::Comment);
    EXPECT_EQ((*top)[1]->kind(), XMLModelNode::ProcessingInstruction);
    auto ns = doc->rootElement()->namespaces().at(0);
    EXPECT_EQ(ns->kind(), XMLModelNode::Namespace);
    EXPECT_EQ(ns->name(), "n");
    EXPECT_EQ(ns->stringValue(), "urn:n");
    auto nsNodes = doc->nodesForXPath("/a/namespace::n", nullptr);
    // The namespace axis gives namespace records, which libxml2 stores in a structure other than
    // its ordinary nodes. The wrapper still has to return the URI as the string value.
    ASSERT_EQ(nsNodes->size(), 1u);
    EXPECT_EQ((*nsNodes)[0]->stringValue(), "urn:n");

    EXPECT_EQ(XMLModelNode::localNameForName("p:name"), "name");
    // A colon with nothing after it does not split the name, so the whole text comes back, colon
    // included.
    EXPECT_EQ(XMLModelNode::localNameForName("name:"), "name:");
    EXPECT_EQ(XMLModelNode::prefixForName("p:name"), "p");
    EXPECT_EQ(XMLModelNode::prefixForName("name"), std::nullopt);
    const auto description = doc->rootElement()->description();
    // Only the beginning is compared, which leaves the rest of the serialised element free. The
    // description is streamed so that a failure shows the full text.
    EXPECT_NE(description.find("{type:1 name:a xml:\"<a xmlns:n="), std::string::npos) << description;

    // Strings read through a document's wrappers are shared.
    auto text = doc->rootElement()->childAtIndex(0);
    EXPECT_EQ(text->stringFromXMLString(BAD_CAST "t"), text->stringFromXMLString(BAD_CAST "t"));
    // The hash starts at 5381 and for each character multiplies by 33 and adds its code: for a
    // that is 177573 + 97 = 177670.
    EXPECT_EQ(pos::XMLStringsCache::hash(""), 5381u);
    EXPECT_EQ(pos::XMLStringsCache::hash("a"), 5381u * 33 + 'a');
}

}  // namespace

namespace {

// Wrappers of every libxml2 node type report the kind of the model; the wrapper frees each.
TEST(XmlModelTest, EveryNodeTypeHasItsKind) {
    // Several of the constructors below need a document to attach their node to. It has to outlive
    // those nodes, because libxml2 looks at a node's document while freeing it, so it is freed
    // after the loop.
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    // The model has fewer kinds than libxml2 has node types, so some share one: CDATA counts as
    // text, a fragment as a document, and an entity reference as an entity declaration.
    const struct {
        const char* name;
        xmlNodePtr node;
        XMLModelNode::Kind kind;
    } cases[] = {
        {"element", xmlNewNode(nullptr, BAD_CAST "e"), XMLModelNode::Element},
        {"attribute", reinterpret_cast<xmlNodePtr>(xmlNewProp(nullptr, BAD_CAST "a", BAD_CAST "v")),
         XMLModelNode::Attribute},
        {"text", xmlNewText(BAD_CAST "t"), XMLModelNode::Text},
        {"CDATA", xmlNewCDataBlock(doc, BAD_CAST "c", 1), XMLModelNode::Text},
        {"entity reference", xmlNewReference(doc, BAD_CAST "&amp;"), XMLModelNode::EntityDeclaration},
        {"processing instruction", xmlNewDocPI(doc, BAD_CAST "pi", BAD_CAST "data"),
         XMLModelNode::ProcessingInstruction},
        {"comment", xmlNewComment(BAD_CAST "c"), XMLModelNode::Comment},
        {"document fragment", xmlNewDocFragment(doc), XMLModelNode::Document},
        {"DTD", reinterpret_cast<xmlNodePtr>(xmlNewDtd(nullptr, BAD_CAST "r", nullptr, BAD_CAST "r.dtd")),
         XMLModelNode::DTD},
        {"document", reinterpret_cast<xmlNodePtr>(xmlNewDoc(BAD_CAST "1.0")), XMLModelNode::Document},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.node) << c.name;
        // The wrapper takes ownership and frees the node at the end of each round, choosing the
        // right libxml2 call for its type. Freeing c.node here as well would release it twice.
        auto wrapper = XMLModelNode::nodeConsumingXMLNode(c.node);
        EXPECT_EQ(wrapper->kind(), c.kind) << c.name;
    }
    xmlFreeDoc(doc);
    // A null node gives a null wrapper, not one that holds nothing.
    EXPECT_EQ(XMLModelNode::nodeConsumingXMLNode(nullptr), nullptr);
}

// A namespace wrapper is serialised, compared, copied and changed as a namespace record.
TEST(XmlModelTest, NamespaceWrappersStayNamespaces) {
    auto ns = XMLModelNode::namespaceWithName("p", "urn:p");
    EXPECT_EQ(ns->XMLString(), "xmlns:p=\"urn:p\"");
    // An empty name stands for the default namespace and is written without the colon.
    EXPECT_EQ(XMLModelNode::namespaceWithName("", "urn:d")->XMLString(), "xmlns=\"urn:d\"");
    auto copy = ns->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind(), XMLModelNode::Namespace);
    EXPECT_TRUE(copy->isEqual(*ns));
    EXPECT_FALSE(XMLModelNode::namespaceWithName("p", "urn:other")->isEqual(*ns));
    // Setting the string value of a namespace changes its URI. The original keeps urn:p, so the
    // copy has a record of its own.
    copy->setStringValue("urn:changed");
    EXPECT_EQ(copy->stringValue(), "urn:changed");
    EXPECT_EQ(ns->stringValue(), "urn:p");
    const auto description = ns->description();
    // 18 is libxml2's type number for a namespace declaration. The quotes inside the xml part are
    // not escaped, so this text is for reading and not for parsing.
    EXPECT_NE(description.find("{type:18 name:p xml:\"xmlns:p=\"urn:p\"\"}"), std::string::npos) << description;

    auto element = XMLModelNode::elementWithName("e");
    element->addChild(*ns);  // a namespace is not a child: nothing happens
    EXPECT_EQ(element->childCount(), 0u);
}

}  // namespace

namespace {

// A document that cannot be written in its declared encoding gives no bytes, not broken ones;
// with a known one it is written in that encoding.
TEST(XmlModelTest, AnUnknownEncodingGivesNoData) {
    // The text is outside ASCII on purpose, so that the last check shows the characters written as
    // they are and not as numeric references.
    auto doc = XMLModelDocument::documentWithXMLString("<UPDATE>中文</UPDATE>", 0, nullptr);
    ASSERT_TRUE(doc);
    doc->setCharacterEncoding("no-such-encoding");
    EXPECT_EQ(doc->XMLData(), std::nullopt);
    // The failed write did not harm the document: after setting a known encoding the same object
    // can be written.
    doc->setCharacterEncoding("UTF-8");
    auto data = doc->XMLData();
    ASSERT_TRUE(data);
    EXPECT_NE(platform::stringFromBytes(*data).find("<UPDATE>中文</UPDATE>"), std::string::npos);
}

}  // namespace
