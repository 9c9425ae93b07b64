#pragma once
// BER-TLV lists as the reader reads and writes them: multi-byte tags (low five bits of the
// first byte set), short and long length forms. A parser that never trusts a length.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Bytes.h"

namespace sim {

class ReaderTlv {
public:
    using Bytes = platform::Bytes;
    struct Item {
        Bytes tag;
        Bytes value;
    };

    // The whole buffer as items, or std::nullopt when it does not split exactly.
    static std::optional<std::vector<Item>> parse(const Bytes& data);
    // Tag to value (a later equal tag wins); empty when the data is no whole list.
    static std::map<Bytes, Bytes> parseMap(const Bytes& data);
    // One item: tag, shortest length field (up to 82 xx xx), value.
    static Bytes encode(const Bytes& tag, const Bytes& value);
    // The same with the tag written as hex text ("ff0e").
    static Bytes encode(std::string_view tagHex, const Bytes& value);
    static Bytes hex(std::string_view text);
    // Upper-case hex text of the bytes ("9F02").
    static std::string upperHex(const Bytes& bytes);
    // The value kept under a tag written as hex text.
    static std::optional<Bytes> valueOf(const std::map<Bytes, Bytes>& items, std::string_view tagHex);
};

}  // namespace sim
