/*
 * Turns a JSON row into a record and derives amounts and the trace number from its texts.
 * fromRow() walks two tables that tie a JSON key to a member, so a new field needs only a table
 * entry. The amounts stay as received and are parsed on each call by centsOf(), in integers to
 * avoid floating-point error; yuanOf() turns cents back into text.
 */
#include "ui/trade/TraceRecord.h"

#include <cstdio>
#include <utility>

namespace pos {

namespace {

struct TextKey {
    const char* key;
    std::string TraceRecord::*field;
};

// Key and member name may differ, as "auth" and authno do; the key must match the reply.
const TextKey kTextKeys[] = {
    {"acqInsIdCd", &TraceRecord::acqInsIdCd}, {"amount", &TraceRecord::amount},
    {"refundableAmount", &TraceRecord::refundableAmount},
    {"auth", &TraceRecord::authno},           {"bankName", &TraceRecord::bankName},
    {"dateExpr", &TraceRecord::dateExpr},     {"inpan", &TraceRecord::inpan},
    {"mchtCd", &TraceRecord::mchtCd},         {"pan", &TraceRecord::pan},
    {"partno", &TraceRecord::partno},         {"serviceCode", &TraceRecord::serviceCode},
    {"sysTraceNum", &TraceRecord::sysTraceNum}, {"termCd", &TraceRecord::termCd},
    {"transDate", &TraceRecord::transDate},   {"transNo", &TraceRecord::transNo},
    {"transState", &TraceRecord::transState}, {"transTime", &TraceRecord::transTime},
    {"transType", &TraceRecord::transType},
};

const std::pair<const char*, bool TraceRecord::*> kFlagKeys[] = {
    {"openQuash", &TraceRecord::openQuash},
    {"openQuery", &TraceRecord::openQuery},
    {"openRevoke", &TraceRecord::openRevoke},
};

// A text as it is; a number as its JSON text; anything else is no value.
std::optional<std::string> valueText(const platform::Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return platform::dumpJson(value);
    return std::nullopt;
}

// Checked after each digit, this bound keeps the next multiplication by ten, and the later padding
// to cents, far inside int64_t.
constexpr int64_t kMaxCents = 999'999'999'999;

// Whole cents of a plain decimal amount, rounded half up on the third decimal.
std::optional<int64_t> centsOf(const std::string& amount) {
    int64_t cents = 0;
    // -1 means no point seen yet. A second point therefore falls through to the digit test and
    // rejects the text, as a sign, space or comma does.
    int decimals = -1;
    bool digits = false;
    bool roundUp = false;
    for (char c : amount) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        digits = true;
        // Only the third decimal decides the rounding; later ones must still be digits. "12.345"
        // gathers 1234, then the 5 makes it 1235.
        if (decimals >= 2) {
            if (decimals == 2) roundUp = c >= '5';
            ++decimals;
            continue;
        }
        cents = cents * 10 + (c - '0');
        if (cents > kMaxCents) return std::nullopt;
        if (decimals >= 0) ++decimals;
    }
    if (!digits) return std::nullopt;
    // Pads to two decimals: "12" becomes 1200, and "12.5" goes from 125 to 1250.
    for (int d = decimals < 0 ? 0 : decimals; d < 2; ++d) cents *= 10;
    if (roundUp) ++cents;
    // Tested again because padding and rounding can pass the bound after the loop.
    if (cents > kMaxCents) return std::nullopt;
    return cents;
}

std::string yuanOf(int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

}  // namespace

TraceRecord TraceRecord::fromRow(const platform::Json& row) {
    TraceRecord record;
    if (!row.is_object()) return record;
    for (const auto& [key, field] : kTextKeys) {
        auto found = row.find(key);
        if (found == row.end()) continue;
        if (auto text = valueText(*found)) record.*field = std::move(*text);
    }
    for (const auto& [key, flag] : kFlagKeys) {
        auto found = row.find(key);
        // A JSON number 1 or a true does not set the flag.
        record.*flag = found != row.end() && found->is_string() && found->get<std::string>() == "1";
    }
    return record;
}

std::optional<int64_t> TraceRecord::amountCents() const { return centsOf(amount); }

std::string TraceRecord::amountYuan() const { return yuanOf(amountCents().value_or(0)); }

// For a sale of "100.00", a refundable "30" gives 3000, while "120" or an unreadable text gives
// 10000. An unreadable sale counts as 0, so the result is then 0 too.
int64_t TraceRecord::refundableCents() const {
    const int64_t sale = amountCents().value_or(0);
    const auto left = centsOf(refundableAmount);
    return left && *left <= sale ? *left : sale;
}

std::string TraceRecord::refundableYuan() const { return yuanOf(refundableCents()); }

// Reading stops at the first character that is no digit: "000123" gives 123 and "12A4" gives 12.
int TraceRecord::traceNumber() const {
    long long number = 0;
    for (char c : transNo) {
        // Nine digits at most, so that the number always fits an int.
        if (c < '0' || c > '9' || number > 99'999'999) break;
        number = number * 10 + (c - '0');
    }
    return static_cast<int>(number);
}

}  // namespace pos
