#include "app/PartnerCallIn.h"

#include "core/Algorithm.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/URL.h"

namespace pos {

namespace {

constexpr std::string_view kSignKey = "&sign=";
constexpr size_t kSignDigits = 16;
const char* const kConsume = "901";
const char* const kVoid = "902";
const char* const kRefund = "903";
const char* const kBalance = "905";

std::optional<uint8_t> hexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return false;
    }
    return true;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Every byte is looked at whatever the earlier ones were, so the time taken says nothing about
// how much of a forged signature was right.
bool sameBytes(const platform::Bytes& a, const uint8_t* b, size_t size) {
    if (a.size() != size) return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < size; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}

// The fragment starts at the first "#" and is never part of the query, even when a "?"
// follows inside it.
std::string_view rawQueryOf(std::string_view url) {
    url = url.substr(0, url.find('#'));
    const size_t mark = url.find('?');
    if (mark == std::string_view::npos) return {};
    return url.substr(mark + 1);
}

// NUL would cut the value short where it is read as C text; CR and LF would start a new line
// in the logs and in anything the value is written into.
bool hasControlBreak(std::string_view text) { return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos; }

// A trade number the host can take as a trace: 1 up to the largest the trades hold.
bool isTraceNumber(std::string_view text) {
    if (!allDigits(text)) return false;
    int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > PartnerCallIn::kLargestTrace) return false;
    }
    return value > 0;
}

// A time as the calls write it; digits only, so that nothing else the parser might take passes.
std::optional<std::chrono::system_clock::time_point> timeOf(std::string_view text) {
    if (text.size() != std::string_view(PartnerCallIn::kTimeFormat).size() || !allDigits(text)) return std::nullopt;
    const auto date = platform::Date::parse(text, PartnerCallIn::kTimeFormat);
    if (!date) return std::nullopt;
    return std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<int64_t>(date->timeIntervalSince1970())));
}

const std::string* valueOf(const std::map<std::string, std::string>& parameters, const char* key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? nullptr : &it->second;
}

bool present(const std::map<std::string, std::string>& parameters, const char* key) {
    const std::string* value = valueOf(parameters, key);
    return value && !value->empty();
}

}  // namespace

bool PartnerCallIn::signatureMatches(std::string_view rawQuery) {
    const size_t end = rawQuery.find(kSignedEnd);
    if (end == std::string_view::npos) return false;
    const std::string_view signedText = rawQuery.substr(0, end + std::string_view(kSignedEnd).size());
    const std::string_view rest = rawQuery.substr(signedText.size());
    if (rest.size() != kSignKey.size() + kSignDigits || rest.substr(0, kSignKey.size()) != kSignKey) return false;
    if (!isAscii(signedText)) return false;

    uint8_t given[kSignDigits / 2];
    const std::string_view hex = rest.substr(kSignKey.size());
    for (size_t i = 0; i < kSignDigits / 2; ++i) {
        const auto high = hexDigit(hex[2 * i]);
        const auto low = hexDigit(hex[2 * i + 1]);
        if (!high || !low) return false;
        given[i] = static_cast<uint8_t>(*high << 4 | *low);
    }
    const auto digest = Algorithm::calcMD5WithString(signedText);
    return digest && sameBytes(*digest, given, sizeof given);
}

bool PartnerCallIn::split(std::string_view rawQuery, Parameters& parameters, std::set<std::string>& repeated) {
    bool wellFormed = true;
    size_t start = 0;
    while (start < rawQuery.size()) {
        size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) end = rawQuery.size();
        const std::string_view piece = rawQuery.substr(start, end - start);
        start = end + 1;
        // A bad piece makes the call ill-formed; the others are still read, so that the
        // refusal finds its answer address.
        const size_t equals = piece.find('=');
        if (equals == std::string_view::npos) {
            wellFormed = false;
            continue;
        }
        const auto key = platform::URL::percentDecode(piece.substr(0, equals));
        const auto value = platform::URL::percentDecode(piece.substr(equals + 1));
        if (!key || !value || hasControlBreak(*key) || hasControlBreak(*value)) {
            wellFormed = false;
            continue;
        }
        if (!parameters.emplace(*key, *value).second) repeated.insert(*key);
    }
    return wellFormed;
}

// The required parameters and the forms the trades can use, in the order they are checked.
std::optional<std::string> PartnerCallIn::problemOf(const Parameters& parameters) {
    for (const char* key : {"appid", "tradetype", "currenttime", "tradeOrin", "tradeOrinKey", "x-success"}) {
        if (!present(parameters, key)) return std::string(key) + " missing";
    }
    if (!timeOf(*valueOf(parameters, "currenttime"))) return "currenttime not a time";
    if (present(parameters, "endtime") && !timeOf(*valueOf(parameters, "endtime"))) return "endtime not a time";
    const std::string& type = *valueOf(parameters, "tradetype");
    if (type != kConsume && type != kVoid && type != kRefund && type != kBalance) return "unknown trade type";
    if (type != kBalance) {
        const std::string* amount = valueOf(parameters, "amount");
        if (!amount || !allDigits(*amount) || amount->size() > 12) return "amount not 1 to 12 digits";
        if (amount->find_first_not_of('0') == std::string::npos) return "amount zero";
    }
    if (type == kVoid || type == kRefund) {
        const std::string* number = valueOf(parameters, "tradenum");
        if (!number || !isTraceNumber(*number)) return "trade number not a trace";
        if (!present(parameters, "systemnum")) return "systemnum missing";
    }
    return std::nullopt;
}

CallInParameter PartnerCallIn::callOf(const Parameters& parameters) {
    CallInParameter call;
    const std::pair<const char*, std::string*> fields[] = {
        {"appid", &call.appid},
        {"tradetype", &call.tradetype},
        {"tradenum", &call.tradenum},
        {"systemnum", &call.systemnum},
        {"orderid", &call.orderid},
        {"amount", &call.amount},
        {"currenttime", &call.currenttime},
        {"endtime", &call.endtime},
        {"tradeOrin", &call.tradeOrin},
        {"tradeOrinKey", &call.tradeOrinKey},
        {"arg", &call.arg},
        {"x-success", &call.callback},
    };
    for (const auto& [key, field] : fields) {
        if (const std::string* value = valueOf(parameters, key)) *field = *value;
    }
    return call;
}

// Nothing of a call is kept for its answer before it is known to be signed and no larger than a
// call may be: an unsigned or oversized call is refused without its argument, which may be
// what made it large, so a refusal is never larger than a call.
PartnerCallIn::Reading PartnerCallIn::read(std::string_view url) {
    Reading reading;
    const std::string_view rawQuery = rawQueryOf(url);
    Parameters parameters;
    std::set<std::string> repeated;
    const bool wellFormed = split(rawQuery, parameters, repeated);
    // A call that names its answer address twice gets no answer: either could be the forged one.
    if (const std::string* callback = valueOf(parameters, "x-success"); callback && !callback->empty() &&
                                                                        callback->size() <= kLargestCall &&
                                                                        !repeated.count("x-success"))
        reading.callback = *callback;
    if (!signatureMatches(rawQuery)) {
        reading.description = kSignatureFailed;
        return reading;
    }
    CallInParameter call = callOf(parameters);
    if (sizeOf(call) > kLargestCall) {
        reading.description = kIllegalCall;
        return reading;
    }
    if (const std::string* arg = valueOf(parameters, "arg")) reading.arg = *arg;
    if (!wellFormed || !repeated.empty() || problemOf(parameters)) {
        reading.description = kIllegalCall;
        return reading;
    }
    reading.accepted = std::move(call);
    return reading;
}

std::optional<std::string> PartnerCallIn::timeProblem(const CallInParameter& call,
                                                      std::chrono::system_clock::time_point now) {
    const auto current = timeOf(call.currenttime);
    if (!current || now > *current + kTakenFor) return std::string(kExpired);
    if (!call.endtime.empty()) {
        const auto end = timeOf(call.endtime);
        if (!end || now > *end) return std::string(kExpired);
    }
    if (*current > now + kTakenAhead) return std::string(kTimeAhead);
    return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> PartnerCallIn::lastTaken(const CallInParameter& call) {
    const auto current = timeOf(call.currenttime);
    if (!current) return std::nullopt;
    return *current + kTakenFor;
}

std::optional<std::chrono::system_clock::time_point> PartnerCallIn::lastStart(const CallInParameter& call) {
    auto last = lastTaken(call);
    if (!last || call.endtime.empty()) return last;
    const auto end = timeOf(call.endtime);
    if (!end) return std::nullopt;
    return std::min(*last, *end);
}

size_t PartnerCallIn::sizeOf(const CallInParameter& call) {
    return call.appid.size() + call.tradetype.size() + call.tradenum.size() + call.systemnum.size() +
           call.orderid.size() + call.amount.size() + call.currenttime.size() + call.endtime.size() +
           call.tradeOrin.size() + call.tradeOrinKey.size() + call.arg.size() + call.callback.size();
}

std::string PartnerCallIn::answerURL(const std::string& callback, const CallOutParameter& answer) {
    return callback + answer.toUrlQuery(platform::URL::encodeQueryValue);
}

std::optional<std::string> PartnerCallIn::refusalURL(const Reading& reading, const std::string& description) {
    if (!reading.callback) return std::nullopt;
    CallOutParameter answer;
    answer.result = kRefused;
    answer.resultdesc = description;
    answer.arg = reading.arg.value_or("");
    return answerURL(*reading.callback, answer);
}

}  // namespace pos
