// Feeds arbitrary bytes to the XML document model as the update check would read them.
#include <cstddef>
#include <cstdint>

#include "core/XMLModelDocument.h"

// Parses the input as an XML document and, if that succeeds, takes the nodes found by three XPath
// queries through their read, lookup and copy calls, then serialises the whole tree. Nothing is
// asserted, so a run fails by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Error error;
    auto doc = pos::XMLModelDocument::documentWithData(platform::Bytes(data, data + size), 0, &error);
    if (!doc) return 0;
    for (const char* path : {"/UPDATE/App/groupid", "/UPDATE/Hardware/vendor", "//*"}) {
        auto nodes = doc->nodesForXPath(path, &error);
        if (!nodes) continue;
        for (const auto& node : *nodes) {
            node->stringValue();
            node->XMLString();
            if (auto element = std::dynamic_pointer_cast<pos::XMLModelElement>(node)) {
                element->attributeForName("name");
                element->elementsForName("version");
                element->copy();
            }
        }
    }
    doc->XMLData();
    return 0;
}
