// Reads arbitrary bytes as an XML property list. Whatever reads must write back as a list
// that reads again, and writing that second reading gives the same text: what the system
// stores in a property list it can always load.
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
    platform::Bytes written = list->serialize();
    auto again = platform::PropertyList::parse(written);
    if (!again) std::abort();
    // Dates lose their fraction of a second and reals their NaN identity on the first writing;
    // from then on the text is stable.
    if (again->serialize() != written) std::abort();
    return 0;
}
