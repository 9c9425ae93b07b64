#pragma once
// Reads a partner application's call-in URL: the signature over the raw query up to "avac",
// the parameters split before they are decoded, the required and well-formed values; and
// writes answer URLs with every value percent-encoded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/CallInParameter.h"
#include "core/CallOutParameter.h"

namespace pos {

class PartnerCallIn {
public:
    static constexpr const char* kSignatureFailed = "参数校验错误";
    static constexpr const char* kIllegalCall = "非法调用";
    static constexpr const char* kBusy = "正在交易，请稍后再试";
    // The call's time is past: its endtime, or more than kTakenFor since its currenttime.
    static constexpr const char* kExpired = "交易请求已过期";
    // The call's currenttime is more than kTakenAhead ahead of the phone's clock.
    static constexpr const char* kTimeAhead = "交易请求时间有误";
    // As many calls as the app remembers are kept, none of them past its time.
    static constexpr const char* kTooManyCalls = "交易请求过多，暂不受理";
    // The memory of the calls taken could not be read, and the call may be one of them.
    static constexpr const char* kUnproven = "交易记录无法读取，暂不受理";
    // The call could not be kept as taken (the phone's storage cannot be written): nothing ran,
    // and waiting does not help until storage is freed.
    static constexpr const char* kNotKept = "交易信息保存失败,交易未进行,请检查手机存储空间后,再进行交易";
    static constexpr const char* kRefused = "1";
    static constexpr const char* kSignedEnd = "avac";
    // The largest trade number a void or refund can name: the trades hold a trace in 32 bits.
    static constexpr int64_t kLargestTrace = INT32_MAX;
    // The most one call may carry, all its values together; a larger call is refused.
    static constexpr size_t kLargestCall = 4096;
    // A call's currenttime and endtime are the phone's local time as "yyyyMMddHHmmss". A call is
    // taken from kTakenAhead before its currenttime (a partner's clock in another time zone)
    // until kTakenFor after it, and not after its endtime; the calls taken are remembered for as
    // long, so that no call can run twice.
    static constexpr const char* kTimeFormat = "yyyyMMddHHmmss";
    static constexpr std::chrono::hours kTakenFor{24 * 30};
    static constexpr std::chrono::hours kTakenAhead{24};
    // A taken call waits at most kOperatorWait, from when the app took it, for a person its road
    // needs (a log-in with empty fields, the reader chooser, an update question); then it is
    // answered kOperatorAbsent. Its trade starts only within that time.
    static constexpr std::chrono::minutes kOperatorWait{3};
    static constexpr const char* kOperatorAbsent = "等待操作员超时";

    struct Reading {
        std::optional<CallInParameter> accepted;
        // The refusal's description when not accepted.
        std::string description;
        // The partner's answer address, when the call names it once.
        std::optional<std::string> callback;
        std::optional<std::string> arg;
    };

    // Signature first, then the call's size, then the parameters; an accepted reading holds
    // the call. The argument is kept for the refusal only once the signature and size are
    // checked; an answer address longer than a call may be is not kept.
    static Reading read(std::string_view url);
    // The refusal's description when the call cannot be taken at `now` for its times.
    static std::optional<std::string> timeProblem(const CallInParameter& call,
                                                  std::chrono::system_clock::time_point now);
    // The last instant at which the call can be taken: kTakenFor after its currenttime; none
    // when its currenttime is not a time.
    static std::optional<std::chrono::system_clock::time_point> lastTaken(const CallInParameter& call);
    // The last instant at which the call may start: its endtime, when earlier than lastTaken.
    static std::optional<std::chrono::system_clock::time_point> lastStart(const CallInParameter& call);
    // The bytes of all the call's values together.
    static size_t sizeOf(const CallInParameter& call);
    // True when the raw query is the ASCII signed text up to the first "avac" followed only by
    // "&sign=" and the 16 hex digits of its folded MD5 (either case), compared in constant time.
    static bool signatureMatches(std::string_view rawQuery);
    // The answer address followed by the answer query, each value percent-encoded first.
    static std::string answerURL(const std::string& callback, const CallOutParameter& answer);
    // The immediate refusal to send for a reading (or a busy application): result "1".
    static std::optional<std::string> refusalURL(const Reading& reading, const std::string& description);

private:
    using Parameters = std::map<std::string, std::string>;
    // Splits at "&" and "=" first and decodes each key and value after; false when a piece
    // has no "=", an escape that does not decode, or NUL, CR or LF (such pieces are left
    // out, the others kept). A key given again keeps its first value and is named in repeated.
    static bool split(std::string_view rawQuery, Parameters& parameters, std::set<std::string>& repeated);
    static std::optional<std::string> problemOf(const Parameters& parameters);
    static CallInParameter callOf(const Parameters& parameters);
};

}  // namespace pos
