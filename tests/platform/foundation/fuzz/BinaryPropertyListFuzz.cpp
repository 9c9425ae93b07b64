// Reads arbitrary bytes as a binary property list. A refusal carries the format's error; a list
// that reads can be written in the XML form, and nothing it made exceeds the reader's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/BinaryPropertyList.h"

namespace {

size_t valueCount(const platform::PropertyList& list, size_t depth) {
    if (depth > platform::BinaryPropertyList::kMostDepth + 1) std::abort();
    size_t count = 1;
    if (const auto* array = list.array())
        for (const auto& element : *array) count += valueCount(element, depth + 1);
    if (const auto* dictionary = list.dictionary())
        for (const auto& member : *dictionary) count += valueCount(member.second, depth + 1);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Error error;
    const auto list = platform::BinaryPropertyList::parse(std::span<const uint8_t>(data, size), &error);
    if (!list) {
        if (error.domain != platform::PropertyList::kErrorDomain || error.description.empty()) std::abort();
        return 0;
    }
    if (valueCount(*list, 0) > platform::BinaryPropertyList::kMostValues) std::abort();
    (void)list->serialize();
    return 0;
}
