/*
 * Maps each partner call to one row of a ServedCallStore and turns a kept row back into the answer
 * URL the call got. A call is keyed by a digest of its values, so the same call opened again
 * reaches the same row. The expected order is find, then take, tradeStarts just before the trade
 * and answered after it; the last three all go through put with the same key. Anything other than
 * a clear success from the store leaves the call unproven or not kept.
 */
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

// The fraction is cut off, so times compare in whole seconds throughout.
int64_t secondsOf(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

int64_t wallSeconds() { return secondsOf(platform::Clock::wallNow()); }

// The card number is kept as the answer shows it, masked.
platform::Json keptValues(CallOutParameter answer) {
    // The answer is a copy, so masking leaves the caller's number as it was. When maskPan gives
    // nothing the value becomes empty and the loop below skips it, so the full number is not
    // written in its place.
    if (!answer.payPan.empty()) answer.payPan = Algorithm::maskPan(answer.payPan).value_or("");
    platform::Json values = platform::Json::object();
    for (const auto& [key, field] : kAnswerValues) {
        // An empty value gets no key, and answerOf then leaves that field at its default.
        if (!(answer.*field).empty()) values[key] = platform::URL::encodeQueryValue(answer.*field);
    }
    return values;
}

// A missing key is normal, but one value that is not a string or does not decode rejects the whole
// answer, so a partial answer is never returned.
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

}  // namespace

ServedPartnerCalls::ServedPartnerCalls(const std::filesystem::path& folder, size_t kept,
                                       std::chrono::milliseconds busyBound)
    : store_(folder, busyBound), kept_(kept) {}

std::shared_ptr<ServedPartnerCalls> ServedPartnerCalls::standard() {
    return std::make_shared<ServedPartnerCalls>(platform::Paths::documents());
}

std::string ServedPartnerCalls::identity(const CallInParameter& call) {
    // Values never hold NUL (the call-in refuses it), so the joined text is unambiguous.
    std::string joined;
    // The order and the separators are part of the key: after a change to either, calls already
    // kept would no longer be found. Without a separator, appid "ab" with tradetype "c" would join
    // like "a" with "bc". The callback counts too, so the same trade with another callback is
    // another call.
    for (const std::string* field : {&call.appid, &call.tradetype, &call.tradenum, &call.systemnum, &call.orderid,
                                     &call.amount, &call.currenttime, &call.endtime, &call.tradeOrin,
                                     &call.tradeOrinKey, &call.arg, &call.callback}) {
        joined += *field;
        joined += '\0';
    }
    const auto digest = platform::MD5::digest(joined);
    return StringUtil::bytesToHexString(digest.data(), static_cast<int>(digest.size()));
}

ServedPartnerCalls::Lookup ServedPartnerCalls::find(const CallInParameter& call) {
    const int64_t now = wallSeconds();
    const auto found = store_.find(identity(call), now);
    if (!found.read) return {std::nullopt, true, found.busy};
    if (!found.call) return {};
    // A row without an answer gives back its earlierURL as it stands; when that is empty, the
    // caller sees a call taken but unanswered.
    if (!found.call->answer) return {Entry{found.call->earlierURL}, false, false};
    const auto values = platform::parseJson(*found.call->answer);
    auto answer = values ? answerOf(*values) : std::nullopt;
    if (!answer) {
        // Written whole by this memory, so a value that does not read back is damage.
        store_.damaged(now);
        return {std::nullopt, true, false};
    }
    // The argument is not in the row, but it is part of the identity, so this call's argument
    // equals the first one's.
    answer->arg = call.arg;
    return {Entry{PartnerCallIn::answerURL(call.callback, *answer)}, false, false};
}

ServedPartnerCalls::Taking ServedPartnerCalls::take(const CallInParameter& call,
                                                    const std::optional<CallOutParameter>& untilTradeStarts) {
    // Only this path passes true: the two later steps concern a call already taken, so they skip
    // the test against damaged memory.
    return put(call, untilTradeStarts, true);
}

bool ServedPartnerCalls::tradeStarts(const CallInParameter& call) {
    // Writing no answer withdraws the one that take may have kept for the time before the trade.
    return put(call, std::nullopt, false) == Taking::taken;
}

bool ServedPartnerCalls::answered(const CallInParameter& call, const CallOutParameter& answer) {
    return put(call, answer, false) == Taking::taken;
}

bool ServedPartnerCalls::mayHaveBeenTaken(const CallInParameter& call) const {
    const auto refusedThrough = store_.refusedThrough();
    const auto lastTaken = PartnerCallIn::lastTaken(call);
    // Subtracting kTakenFor gives the start of the span in which the call could be taken. If that
    // span were 600 seconds and refusedThrough 1000, a call last taken at 1500 starts at 900 and
    // is refused, while one at 1700 starts at 1100 and passes.
    return refusedThrough && lastTaken && secondsOf(*lastTaken - PartnerCallIn::kTakenFor) <= *refusedThrough;
}

ServedPartnerCalls::Taking ServedPartnerCalls::put(const CallInParameter& call,
                                                   const std::optional<CallOutParameter>& answer, bool taking) {
    const auto lastTaken = PartnerCallIn::lastTaken(call);
    if (!fits(call) || !lastTaken) return Taking::notKept;
    const int64_t now = wallSeconds();
    ServedCallRow served{identity(call), now, secondsOf(*lastTaken), std::nullopt, ""};
    if (answer) {
        served.answer = platform::dumpJson(keptValues(*answer));
        // Returns before the store is touched, so an oversized answer leaves the earlier row as it
        // was.
        if (served.answer->size() > kLargestAnswer) return Taking::notKept;
    }
    switch (store_.open(now)) {
        case ServedCallStore::Access::ready: break;
        case ServedCallStore::Access::busy: return Taking::notKept;
        case ServedCallStore::Access::unusable: return Taking::unproven;
    }
    // A call is refused before it is kept when the damaged memory may hold it.
    if (taking && mayHaveBeenTaken(call)) return Taking::unproven;
    // The bound kept_ goes along with the row, so the store decides whether there is room; a
    // failed write leaves the switch and ends as notKept.
    switch (store_.keep(served, kept_, now)) {
        case ServedCallStore::Keeping::kept: return Taking::taken;
        case ServedCallStore::Keeping::full: return Taking::full;
        case ServedCallStore::Keeping::damaged: return Taking::unproven;
        case ServedCallStore::Keeping::failed: break;
    }
    return Taking::notKept;
}

}  // namespace pos
