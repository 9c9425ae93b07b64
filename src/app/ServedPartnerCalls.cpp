#include "app/ServedPartnerCalls.h"

#include <algorithm>
#include <vector>

#include "core/StringUtil.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Paths.h"

namespace pos {

namespace {

struct ServedCall {
    std::string identity;
    std::string answerURL;
};

// Oldest first; a file that does not read as the list it should be counts as empty.
std::vector<ServedCall> readServedCalls(const std::filesystem::path& file) {
    std::vector<ServedCall> calls;
    const auto bytes = platform::readFileBytes(file);
    if (!bytes) return calls;
    const auto json = platform::parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json || !json->is_array()) return calls;
    for (const auto& item : *json) {
        if (!item.is_object()) continue;
        const auto id = item.find("call");
        const auto answer = item.find("answer");
        if (id == item.end() || !id->is_string() || answer == item.end() || !answer->is_string()) continue;
        calls.push_back({id->get<std::string>(), answer->get<std::string>()});
    }
    return calls;
}

}  // namespace

ServedPartnerCalls::ServedPartnerCalls(std::filesystem::path file) : file_(std::move(file)) {}

ServedPartnerCalls ServedPartnerCalls::standard() { return ServedPartnerCalls(platform::Paths::documents() / kFileName); }

std::string ServedPartnerCalls::identity(const CallInParameter& call) {
    // Values never hold NUL (the call-in refuses it), so the joined text is unambiguous.
    std::string joined;
    for (const std::string* field : {&call.appid, &call.tradetype, &call.tradenum, &call.systemnum, &call.orderid,
                                     &call.amount, &call.currenttime, &call.endtime, &call.tradeOrin,
                                     &call.tradeOrinKey, &call.arg, &call.callback}) {
        joined += *field;
        joined += '\0';
    }
    const auto digest = platform::MD5::digest(joined);
    return StringUtil::bytesToHexString(digest.data(), static_cast<int>(digest.size()));
}

std::optional<ServedPartnerCalls::Entry> ServedPartnerCalls::find(const CallInParameter& call) const {
    const std::string id = identity(call);
    for (const auto& served : readServedCalls(file_)) {
        if (served.identity == id) return Entry{served.answerURL};
    }
    return std::nullopt;
}

bool ServedPartnerCalls::taken(const CallInParameter& call) { return put(call, ""); }

bool ServedPartnerCalls::answered(const CallInParameter& call, const std::string& answerURL) {
    return put(call, answerURL);
}

bool ServedPartnerCalls::put(const CallInParameter& call, const std::string& answerURL) {
    const std::string id = identity(call);
    auto calls = readServedCalls(file_);
    std::erase_if(calls, [&](const ServedCall& served) { return served.identity == id; });
    calls.push_back({id, answerURL});
    if (calls.size() > kKept) calls.erase(calls.begin(), calls.end() - static_cast<long>(kKept));
    platform::Json list = platform::Json::array();
    for (const auto& served : calls) list.push_back({{"call", served.identity}, {"answer", served.answerURL}});
    return platform::Paths::writePrivateFile(file_, platform::dumpJson(list), true);
}

}  // namespace pos
