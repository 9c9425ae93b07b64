// Reads arbitrary text as keyed archives: of request and response serializers (a compound one
// holding others), of a request, a response, an error and bytes. A damaged archive gives
// defaults, never a crash; whatever was read, archived again and read back, archives the
// same way once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/http/HXKeyedArchive.h"

namespace {

platform::Json archiveOf(const auto& object) {
    platform::Json archive = platform::Json::object();
    object.encodeWithCoder(archive);
    return archive;
}

void checkSerializers(const platform::Json& archive) {
    if (auto request = pos::HXRequestSerializerWithCoder(archive)) {
        const platform::Json once = archiveOf(*request);
        auto again = pos::HXRequestSerializerWithCoder(once);
        if (!again || archiveOf(*again) != once) std::abort();
    }
    if (auto response = pos::HXResponseSerializerWithCoder(archive)) {
        const platform::Json once = archiveOf(*response);
        auto again = pos::HXResponseSerializerWithCoder(once);
        if (!again || archiveOf(*again) != once) std::abort();
    }
}

void checkRecords(const platform::Json& archive) {
    const platform::Json request = pos::HXEncodeRequest(pos::HXDecodeRequest(archive));
    if (pos::HXEncodeRequest(pos::HXDecodeRequest(request)) != request) std::abort();
    if (auto response = pos::HXDecodeResponse(archive)) {
        const platform::Json once = pos::HXEncodeResponse(*response);
        auto again = pos::HXDecodeResponse(once);
        if (!again || pos::HXEncodeResponse(*again) != once) std::abort();
    }
    if (auto error = pos::HXDecodeError(archive)) {
        const platform::Json once = pos::HXEncodeError(*error);
        auto again = pos::HXDecodeError(once);
        if (!again || pos::HXEncodeError(*again) != once) std::abort();
    }
    if (auto bytes = pos::HXDecodeBytes(archive)) {
        if (pos::HXDecodeBytes(pos::HXEncodeBytes(*bytes)) != bytes) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto archive = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!archive) return 0;
    checkSerializers(*archive);
    checkRecords(*archive);
    return 0;
}
