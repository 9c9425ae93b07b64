/*
 * Compares an answer with its request in the order trace, terminal, earlier record, each only if
 * the rule asks for it, and stops at the first that differs.
 */
#include "trade/engine/AnswerMatch.h"

#include "trade/engine/TradeFields.h"

namespace pos {

bool AnswerMatch::matches(const platform::Json& request, const platform::Json& answer, const Rule& rule) {
    if (rule.namesTrace && !sameTrace(request, answer)) return false;
    if (rule.namesTerminal && !sameTerminal(request, answer)) return false;
    return !rule.record || recordOfRequest(request, answer, rule.record);
}

// A trace the request does not carry is named by no answer.
bool AnswerMatch::sameTrace(const platform::Json& request, const platform::Json& answer) {
    const auto asked = TradeFields::trace(request, "trace");
    return asked && TradeFields::trace(answer, "trace") == asked;
}

bool AnswerMatch::sameTerminal(const platform::Json& request, const platform::Json& answer) {
    const auto asked = TradeFields::text(request, "psam_no");
    // A request whose terminal is absent or empty matches nothing, not even an answer with an
    // equally empty one.
    return asked && !asked->empty() && TradeFields::text(answer, "psam_no") == asked;
}

bool AnswerMatch::recordOfRequest(const platform::Json& request, const platform::Json& answer,
                                  const RecordReader& record) {
    const auto names = record(answer);
    if (!names) return true;  // no record to name anything
    const auto askedDate = TradeFields::text(request, "date");
    const auto askedTrace = TradeFields::trace(request, "old_trace");
    // A record that could not be read comes with an empty date, which never equals the non-empty
    // date asked for, so it is refused.
    return askedDate && !askedDate->empty() && askedTrace && names->date == *askedDate && names->trace == *askedTrace;
}

}  // namespace pos
