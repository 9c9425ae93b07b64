#pragma once
// Shares the strings read from one XML document: the same UTF-8 bytes give the same string object.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pos {

class XMLStringsCache {
public:
    // The shared string for the bytes; made and stored on the first request.
    std::shared_ptr<const std::string> stringFor(std::string_view utf8);
    size_t size() const { return strings_.size(); }

    // djb2: 5381, then h * 33 + byte for every byte taken unsigned (64-bit, wrapping).
    static uint64_t hash(std::string_view utf8);

private:
    struct Hasher {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return size_t(XMLStringsCache::hash(text)); }
    };
    std::unordered_map<std::string, std::shared_ptr<const std::string>, Hasher, std::equal_to<>> strings_;
};

}  // namespace pos
