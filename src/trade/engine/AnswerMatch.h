#pragma once
// Decides whether a host's answer is the answer to the request it came back on: an answer
// counts only for the request it names, and a trade reads no answer this has not matched.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace pos {

class AnswerMatch {
public:
    // What the record of an earlier trade carried in an answer names: its date (yyyyMMdd) and
    // trace.
    struct RecordNames {
        std::string date;
        int64_t trace = 0;
    };
    // Reads the record an answer carries: none when the answer carries none, a record naming
    // nothing when it carries one that cannot be read.
    using RecordReader = std::function<std::optional<RecordNames>(const platform::Json& answer)>;

    // What an answer must name to count for its request.
    struct Rule {
        // The request's trace ("trace"): an answer naming another one, or none, is not the
        // request's.
        bool namesTrace = true;
        // The request's terminal ("psam_no"), likewise.
        bool namesTerminal = true;
        // An answer carrying the record of an earlier trade names the one the request asks
        // about: the request's "date" and "old_trace".
        RecordReader record;
    };

    // The answer names the request's trace and terminal, and any record it carries names the
    // earlier trade the request asks about.
    static Rule naming(RecordReader record = {}) { return {true, true, std::move(record)}; }
    // The answer names the request's terminal only: the rule of a request whose answer's
    // "trace" hands out traces rather than naming the request's.
    static Rule namingTerminal() { return {false, true, {}}; }

    // True when `answer` counts for `request` under `rule`.
    [[nodiscard]] static bool matches(const platform::Json& request, const platform::Json& answer, const Rule& rule);

private:
    static bool sameTrace(const platform::Json& request, const platform::Json& answer);
    static bool sameTerminal(const platform::Json& request, const platform::Json& answer);
    static bool recordOfRequest(const platform::Json& request, const platform::Json& answer, const RecordReader& record);
};

}  // namespace pos
