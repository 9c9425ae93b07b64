#include "app/ServedPartnerCalls.h"

#include <algorithm>
#include <vector>

#include "app/PartnerCallIn.h"
#include "core/Algorithm.h"
#include "core/StringUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileBytes.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/URL.h"

namespace pos {

namespace {

// One kept call, oldest first in the file, forgotten once `until` is past. `answer` holds the
// answer's values (percent-encoded, so that any byte a call brought survives the file); a file
// of earlier releases kept the whole answer URL instead, which is still read and answered with
// as it is.
struct ServedCall {
    std::string identity;
    int64_t takenAt = 0;  // seconds since 1970 on the wall clock
    int64_t until = 0;    // the last second the call could be taken again
    std::optional<platform::Json> answer;
    std::string earlierURL;
};

// The answer's values that are kept: all but the call's argument, which the same call brings
// again, and the tip address, which is never sent.
constexpr std::pair<const char*, std::string CallOutParameter::*> kAnswerValues[] = {
    {"appid", &CallOutParameter::appid},
    {"tradetype", &CallOutParameter::tradetype},
    {"orderid", &CallOutParameter::orderid},
    {"mid", &CallOutParameter::mid},
    {"tid", &CallOutParameter::tid},
    {"amount", &CallOutParameter::amount},
    {"result", &CallOutParameter::result},
    {"resultdesc", &CallOutParameter::resultdesc},
    {"tradedate", &CallOutParameter::tradedate},
    {"tradetime", &CallOutParameter::tradetime},
    {"tradenum", &CallOutParameter::tradenum},
    {"systemnum", &CallOutParameter::systemnum},
    {"authnum", &CallOutParameter::authnum},
    {"payPan", &CallOutParameter::payPan},
    {"batchNO", &CallOutParameter::batchNO},
    {"oldTraceNO", &CallOutParameter::oldTraceNO},
    {"expireDate", &CallOutParameter::expireDate},
    {"bankID", &CallOutParameter::bankID},
    {"bankName", &CallOutParameter::bankName},
    {"merchantName", &CallOutParameter::merchantName},
    {"posSN", &CallOutParameter::posSN},
};

int64_t secondsOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

int64_t wallSeconds() { return secondsOf(platform::Clock::wallNow()); }

// A call kept by an earlier release has no time of its own: its currenttime may be up to
// kTakenAhead past the time it was taken.
constexpr int64_t kEarlierCallKeptFor =
    std::chrono::duration_cast<std::chrono::seconds>(PartnerCallIn::kTakenFor + PartnerCallIn::kTakenAhead).count();

// The card number is kept as the answer shows it, masked.
platform::Json keptValues(CallOutParameter answer) {
    if (!answer.payPan.empty()) answer.payPan = Algorithm::maskPan(answer.payPan).value_or("");
    platform::Json values = platform::Json::object();
    for (const auto& [key, field] : kAnswerValues) {
        if (!(answer.*field).empty()) values[key] = platform::URL::encodeQueryValue(answer.*field);
    }
    return values;
}

std::optional<CallOutParameter> answerOf(const platform::Json& values) {
    if (!values.is_object()) return std::nullopt;
    CallOutParameter answer;
    for (const auto& [key, field] : kAnswerValues) {
        const auto value = values.find(key);
        if (value == values.end()) continue;
        if (!value->is_string()) return std::nullopt;
        auto decoded = platform::URL::percentDecode(value->get<std::string>());
        if (!decoded) return std::nullopt;
        answer.*field = std::move(*decoded);
    }
    return answer;
}

std::optional<ServedCall> servedCallOf(const platform::Json& item, int64_t now) {
    if (!item.is_object()) return std::nullopt;
    const auto id = item.find("call");
    if (id == item.end() || !id->is_string()) return std::nullopt;
    ServedCall served{id->get<std::string>(), now, 0, std::nullopt, ""};
    // A call kept by an earlier release may have no time taken: it ages from the first time it
    // is read.
    if (const auto at = item.find("at"); at != item.end()) {
        if (!at->is_number_integer()) return std::nullopt;
        served.takenAt = at->get<int64_t>();
    }
    served.until = served.takenAt + kEarlierCallKeptFor;
    if (const auto until = item.find("until"); until != item.end()) {
        if (!until->is_number_integer()) return std::nullopt;
        served.until = until->get<int64_t>();
    }
    if (const auto answer = item.find("answer"); answer != item.end()) {
        if (answer->is_string()) {
            served.earlierURL = answer->get<std::string>();
        } else if (answerOf(*answer)) {
            served.answer = *answer;
        } else {
            return std::nullopt;
        }
    }
    return served;
}

// Oldest first; a file that does not read as the list it should be counts as empty.
std::vector<ServedCall> readServedCalls(const std::filesystem::path& file, int64_t now) {
    std::vector<ServedCall> calls;
    const auto bytes = platform::readFileBytes(file);
    if (!bytes) return calls;
    const auto json = platform::parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!json || !json->is_array()) return calls;
    for (const auto& item : *json) {
        if (auto served = servedCallOf(item, now)) calls.push_back(std::move(*served));
    }
    return calls;
}

platform::Json entryOf(const ServedCall& served) {
    platform::Json entry = {{"call", served.identity}, {"at", served.takenAt}, {"until", served.until}};
    if (served.answer) {
        entry["answer"] = *served.answer;
    } else if (!served.earlierURL.empty()) {
        entry["answer"] = served.earlierURL;
    }
    return entry;
}

// A call is forgotten once it can no longer be taken; never earlier, whatever the count.
void forgetPast(std::vector<ServedCall>& calls, int64_t now) {
    std::erase_if(calls, [&](const ServedCall& served) { return served.until < now; });
}

}  // namespace

ServedPartnerCalls::ServedPartnerCalls(std::filesystem::path file, size_t kept) : file_(std::move(file)), kept_(kept) {}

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
    const int64_t now = wallSeconds();
    auto calls = readServedCalls(file_, now);
    forgetPast(calls, now);
    for (const auto& served : calls) {
        if (served.identity != id) continue;
        if (!served.answer) return Entry{served.earlierURL};
        auto answer = answerOf(*served.answer);
        answer->arg = call.arg;
        return Entry{PartnerCallIn::answerURL(call.callback, *answer)};
    }
    return std::nullopt;
}

bool ServedPartnerCalls::taken(const CallInParameter& call) { return put(call, std::nullopt); }

bool ServedPartnerCalls::full() const {
    const int64_t now = wallSeconds();
    auto calls = readServedCalls(file_, now);
    forgetPast(calls, now);
    return calls.size() >= kept_;
}

bool ServedPartnerCalls::answered(const CallInParameter& call, const CallOutParameter& answer) {
    return put(call, answer);
}

bool ServedPartnerCalls::put(const CallInParameter& call, const std::optional<CallOutParameter>& answer) {
    const auto lastTaken = PartnerCallIn::lastTaken(call);
    if (!fits(call) || !lastTaken) return false;
    const int64_t now = wallSeconds();
    ServedCall served{identity(call), now, secondsOf(*lastTaken), std::nullopt, ""};
    if (answer) {
        served.answer = keptValues(*answer);
        if (platform::dumpJson(*served.answer).size() > kLargestAnswer) return false;
    }
    auto calls = readServedCalls(file_, now);
    forgetPast(calls, now);
    const size_t before = calls.size();
    std::erase_if(calls, [&](const ServedCall& kept) { return kept.identity == served.identity; });
    // A new call is not kept over the count: forgetting one whose time is not over would let
    // it run again.
    if (calls.size() == before && before >= kept_) return false;
    calls.push_back(std::move(served));
    platform::Json list = platform::Json::array();
    for (const auto& kept : calls) list.push_back(entryOf(kept));
    return platform::Paths::writePrivateFile(file_, platform::dumpJson(list), true);
}

}  // namespace pos
