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
    // taken). A store that cannot be read now refuses; one that reads but cannot be written is
    // found by launchRefusal() (take() finds it only when the number must go to disk).
    [[nodiscard]] static const char* refusal(int64_t followUps = 0);

    // The most requests a road sends of its own after its first: a chip trade's certificate
    // upload. Which card the cardholder presents is known only once it is read.
    static constexpr int64_t kMostFollowUps = 1;
    // The code a road is refused with at its launch, before the reader is asked for a card (null
    // when it may go on), so that no cardholder presents a card and types a PIN for a refusal
    // known before: what take() would refuse any of the road's requests with (kMostFollowUps
    // counted), and kCodeNotKept when the settings take no write now (the trade could keep
    // neither its trace nor what it owes the host once it had the card).
    [[nodiscard]] static const char* launchRefusal();
};

}  // namespace pos
