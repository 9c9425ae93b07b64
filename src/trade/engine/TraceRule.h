#pragma once
// The one rule by which every host request takes its trace number.
#include <cstdint>
#include <optional>

namespace pos {

class TraceRule {
public:
    // A trace number taken, or the code of the refusal (the trade fails with it, nothing sent).
    struct Taken {
        std::optional<int64_t> trace;
        const char* refusal = nullptr;
    };
    // The next trace number: the stored one plus 1 (1 when none is stored), on disk before it
    // is returned. Refused while TradeNotesHold holds (the stored number may be one the host
    // has booked), once the last sign-in's block is used up (a trace past it may belong to
    // another phone signed in to the same reader), and when the number cannot be kept on disk
    // (the next start could hand it out again). A request that will be followed by
    // `followUps` requests of its own (a chip trade's certificate upload) is refused, like one
    // past the block, unless the block still holds their traces too: none of them may be left
    // without a trace once the first has gone.
    [[nodiscard]] static Taken take(int64_t followUps = 0);
    // The code take(followUps) would refuse with now, taking nothing (null when a number may be
    // taken), so that a trade is refused before it asks the reader for anything. A store that
    // cannot be read now refuses; one that reads but cannot be written is found only by take().
    [[nodiscard]] static const char* refusal(int64_t followUps = 0);
};

}  // namespace pos
