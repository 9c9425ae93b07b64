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

platform::Json entryOf(const ServedCall& served) { return {{"call", served.identity}, {"answer", served.answerURL}}; }

// What an entry adds to the file: its JSON text and the comma after it.
size_t keptSize(const ServedCall& served) { return platform::dumpJson(entryOf(served)).size() + 1; }

// The newest calls that fit both the count and the byte budget.
void forgetOldest(std::vector<ServedCall>& calls, size_t kept, size_t largestFile) {
    size_t bytes = 0;
    size_t newest = 0;
    for (auto it = calls.rbegin(); it != calls.rend() && newest < kept; ++it, ++newest) {
        bytes += keptSize(*it);
        if (bytes > largestFile) break;
    }
    calls.erase(calls.begin(), calls.end() - static_cast<long>(newest));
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

size_t ServedPartnerCalls::sizeOf(const CallInParameter& call) {
    return call.appid.size() + call.tradetype.size() + call.tradenum.size() + call.systemnum.size() +
           call.orderid.size() + call.amount.size() + call.currenttime.size() + call.endtime.size() +
           call.tradeOrin.size() + call.tradeOrinKey.size() + call.arg.size() + call.callback.size();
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
    if (!fits(call) || answerURL.size() > kLargestAnswer) return false;
    const std::string id = identity(call);
    auto calls = readServedCalls(file_);
    std::erase_if(calls, [&](const ServedCall& served) { return served.identity == id; });
    calls.push_back({id, answerURL});
    forgetOldest(calls, kKept, kLargestFile);
    platform::Json list = platform::Json::array();
    for (const auto& served : calls) list.push_back(entryOf(served));
    return platform::Paths::writePrivateFile(file_, platform::dumpJson(list), true);
}

}  // namespace pos
