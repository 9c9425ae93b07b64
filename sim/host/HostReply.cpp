/*
 * Joins two encodings in one JSON object by converting the other fields first, then appending the
 * merchant name's bytes unconverted.
 */
#include "sim/host/HostReply.h"

#include "platform/foundation/TextEncoding.h"

namespace sim {

platform::Bytes HostReply::encode(const platform::Json& fields) {
    platform::Json rest = fields;
    const auto name = rest.find("merchant_name");
    if (name == rest.end()) return platform::TextEncoding::toGB18030(platform::dumpJson(rest));
    // Dumped before the erase below, which removes the element `name` points to.
    const std::string merchantName = platform::dumpJson(*name);
    rest.erase("merchant_name");
    platform::Bytes body = platform::TextEncoding::toGB18030(platform::dumpJson(rest));
    body.pop_back();  // the closing brace; the merchant name follows in UTF-8
    // With no other field, the body is just "{" here, so a comma would break the JSON.
    const std::string tail = std::string(rest.empty() ? "" : ",") + "\"merchant_name\":" + merchantName + "}";
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

}  // namespace sim
