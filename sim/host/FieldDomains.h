#pragma once
// The range of every number a signed trade request may carry, as the phone sends them: traces
// from 1 to the width of the phone's trace (an old trace 0 names none), batches of six digits, amounts of 1 to 12 digits of
// cents, versions and lengths that fit an int. A request with a number outside its field's
// range is refused before anything of it is noted or moved, so no handler ever counts, books
// or formats a value the phone could not have sent (a negative amount credits the card, one
// at the end of 64 bits leaves a sum that cannot be read, a negative batch names none).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace sim {

class FieldDomains {
public:
    static constexpr int64_t kMaxTrace = 2'147'483'647;
    static constexpr int64_t kMaxBatch = 999'999;
    static constexpr int64_t kMaxAmount = 999'999'999'999;
    static constexpr int64_t kMaxCount = 2'147'483'647;

    // The first field of `fields` holding a number outside its range; nullopt when each is
    // within (or absent: a handler that needs the field refuses its absence itself).
    static std::optional<std::string> outside(const platform::Json& fields);
    // Whether the field's number, when present, lies within its range.
    static bool within(const platform::Json& fields, const char* key);
};

}  // namespace sim
