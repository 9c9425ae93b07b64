/*
 * Reads the member system's JSON reply and decides the log-in screen's next step from it. The read
 * step copies the fields out and turns absent ones into defaults, so the decision afterwards rests
 * on the success flag and the code alone.
 */
#include "app/LoginAnswer.h"

namespace pos {

namespace {

constexpr const char* kCodeAccepted = "0000";
constexpr const char* kCodeJsonFormat = "0001";
constexpr const char* kCodeNoApplication = "0002";
constexpr const char* kCodeCheckFormat = "0003";
constexpr const char* kCodeWrongPassword = "0004";
constexpr const char* kCodeNoUser = "0005";
constexpr const char* kCodeAppUpdated = "1001";
constexpr const char* kCodeAppWithdrawn = "1002";
constexpr const char* kCodeFirmwareUpdated = "1003";
constexpr const char* kCodeFirmwareWithdrawn = "1004";

std::optional<std::string> stringAt(const platform::Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

LoginAnswer LoginAnswer::read(const platform::Json& reply) {
    static const platform::Json kNoObject = platform::Json::object();
    auto objFound = reply.find("obj");
    // Both choices are lvalues, so obj refers to the reply's own object or to the static empty one
    // without a copy. With the empty one the quota and url look-ups find nothing, like any missing
    // key.
    const platform::Json& obj = objFound != reply.end() && objFound->is_object() ? *objFound : kNoObject;
    LoginAnswer answer;
    answer.quota = stringAt(obj, "quota");
    answer.code = stringAt(reply, "code").value_or("");
    auto successFound = reply.find("success");
    answer.success = successFound != reply.end() && successFound->is_boolean() && successFound->get<bool>();
    answer.url = stringAt(obj, "url").value_or("");
    return answer;
}

LoginAnswer::Next LoginAnswer::next() const {
    // The first six codes count only with the matching flag: "0000" without success, or "0004"
    // with it, ends as Refused. The four update codes below are taken whatever the flag says.
    if (success && code == kCodeAccepted) return Next::Accepted;
    if (!success && code == kCodeJsonFormat) return Next::JsonFormat;
    if (!success && code == kCodeNoApplication) return Next::NoApplication;
    if (!success && code == kCodeCheckFormat) return Next::CheckFormat;
    if (!success && code == kCodeWrongPassword) return Next::WrongPassword;
    if (!success && code == kCodeNoUser) return Next::NoUser;
    if (code == kCodeAppUpdated) return Next::AppUpdated;
    if (code == kCodeAppWithdrawn) return Next::AppWithdrawn;
    if (code == kCodeFirmwareUpdated) return Next::FirmwareUpdated;
    if (code == kCodeFirmwareWithdrawn) return Next::FirmwareWithdrawn;
    return Next::Refused;
}

}  // namespace pos
