/*
 * Looks a text up by its bytes and stores one shared copy on a miss.
 */
#include "core/XMLStringsCache.h"

namespace pos {

uint64_t XMLStringsCache::hash(std::string_view utf8) {
    uint64_t h = 5381;
    // An empty text keeps 5381; "a" gives 5381 * 33 + 97 = 177670.
    for (unsigned char byte : utf8) h = h * 33 + byte;
    return h;
}

std::shared_ptr<const std::string> XMLStringsCache::stringFor(std::string_view utf8) {
    if (auto found = strings_.find(utf8); found != strings_.end()) return found->second;
    auto shared = std::make_shared<const std::string>(utf8);
    strings_.emplace(std::string(utf8), shared);
    return shared;
}

}  // namespace pos
