/*
 * Passes a response to each member serializer in list order until one returns a value, and falls
 * back on the base class when none does. The archive methods store the base settings and then one
 * entry for each member, and rebuild the list from those entries in the same order.
 */
#include "net/http/HXCompoundResponseSerializer.h"

namespace pos {

std::shared_ptr<HXCompoundResponseSerializer> HXCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
    std::vector<std::shared_ptr<HXHTTPResponseSerializer>> serializers) {
    auto made = std::make_shared<HXCompoundResponseSerializer>();
    made->responseSerializers = std::move(serializers);
    return made;
}

std::any HXCompoundResponseSerializer::responseObjectForResponse(const HXResponsePtr& response,
                                                                 const std::optional<platform::Bytes>& data,
                                                                 HXErrorPtr* error) const {
    for (const auto& member : responseSerializers) {
        if (!member) continue;
        HXErrorPtr memberError;
        std::any object = member->responseObjectForResponse(response, data, &memberError);
        // A value, not the absence of an error, marks success, so a member's error can accompany a
        // result.
        if (object.has_value()) {
            // Puts the member's error on top of the one the caller already had; without a member
            // error the caller's stays as it was.
            if (error) *error = HXChainUnderlyingError(memberError, *error);
            return object;
        }
    }
    // Errors from members that gave no value are dropped; the caller sees only what the base class
    // reports.
    return HXHTTPResponseSerializer::responseObjectForResponse(response, data, error);
}

std::shared_ptr<HXHTTPResponseSerializer> HXCompoundResponseSerializer::copy() const {
    // The copy gets its own list but shares the member serializers, so a change to a member shows
    // in both.
    return compoundSerializerWithResponseSerializers(responseSerializers);
}

}  // namespace pos

#include "net/http/HXKeyedArchive.h"

namespace pos {

void HXCompoundResponseSerializer::encodeWithCoder(platform::Json& archive) const {
    HXHTTPResponseSerializer::encodeWithCoder(archive);
    platform::Json members = platform::Json::array();
    for (const auto& member : responseSerializers) {
        platform::Json memberArchive = platform::Json::object();
        // A null member is archived as an empty object.
        if (member) member->encodeWithCoder(memberArchive);
        members.push_back(memberArchive);
    }
    archive["responseSerializers"] = members;
}

void HXCompoundResponseSerializer::initWithCoder(const platform::Json& archive) {
    HXHTTPResponseSerializer::initWithCoder(archive);
    // Cleared before the checks, so an archive without a usable list leaves no old members behind.
    responseSerializers.clear();
    if (!archive.is_object() || !archive.contains("responseSerializers") || !archive["responseSerializers"].is_array()) return;
    for (const auto& member : archive["responseSerializers"]) {
        // Entries that cannot be decoded are left out, so the list may come back shorter.
        if (auto decoded = HXResponseSerializerWithCoder(member)) responseSerializers.push_back(decoded);
    }
}

}  // namespace pos
