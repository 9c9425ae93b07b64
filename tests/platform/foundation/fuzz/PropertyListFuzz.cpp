// Reads arbitrary bytes as an XML property list. Whatever reads must write back as a list
// that reads again, and writing that second reading gives the same text: what the system
// stores in a property list it can always load, and stores the same way again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::Error error;
    auto list = platform::PropertyList::parse(platform::Bytes(data, data + size), &error);
    if (!list) {
        if (error.domain != platform::PropertyList::kErrorDomain || error.description.empty()) std::abort();
        return 0;
    }
    auto again = platform::PropertyList::parse(list->serialize());
    if (!again) std::abort();
    // The first writing drops a date's fraction of a second and a real's NaN identity, and may
    // write empty data as <data></data> or <data/>; from the second writing on the text is stable.
    platform::Bytes written = again->serialize();
    auto third = platform::PropertyList::parse(written);
    if (!third || third->serialize() != written) std::abort();
    return 0;
}
