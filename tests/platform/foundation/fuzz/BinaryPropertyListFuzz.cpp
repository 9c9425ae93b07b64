// Reads arbitrary bytes as a binary property list. A refusal carries the format's error; a list
// that reads can be written in the XML form, nothing it made exceeds the reader's bounds, and
// written again in the binary form it is either refused with a reason or reads back with as
// many values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/BinaryPropertyList.h"
#include "platform/foundation/BinaryPropertyListWriter.h"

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
    const size_t values = valueCount(*list, 0);
    if (values > platform::BinaryPropertyList::kMostValues) std::abort();
    (void)list->serialize();
    platform::Error writeError;
    const auto rewritten = platform::BinaryPropertyListWriter::write(*list, &writeError);
    if (!rewritten) {
        if (writeError.domain != platform::PropertyList::kErrorDomain || writeError.description.empty()) std::abort();
        return 0;
    }
    const auto reread = platform::BinaryPropertyList::parse(*rewritten);
    if (!reread || valueCount(*reread, 0) != values) std::abort();
    return 0;
}
