#pragma once
// One partner call the app has taken, as the served-call store keeps it.
#include <cstdint>
#include <optional>
#include <string>

namespace pos {

struct ServedCallRow {
    // A digest of all the call's values.
    std::string identity;
    int64_t takenAt = 0;  // seconds since 1970 on the wall clock
    int64_t until = 0;    // the last second the call could be taken again
    // The answer's values as a JSON object of percent-encoded texts; none while unanswered.
    std::optional<std::string> answer;
    // The whole answer URL, as releases that kept no values wrote it; empty otherwise.
    std::string earlierURL;
};

}  // namespace pos
