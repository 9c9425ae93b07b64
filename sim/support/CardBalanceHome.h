#pragma once
// Where a test card's balance lives while a payment host runs in this process: the host's card
// table, which books every movement of the card. The emulated reader asks it before the card
// approves a tap offline, so a card holds one balance whichever way it is read: what a stripe
// or chip sale took is no longer there for a tap. Peers run as programs of their own share no
// home; the reader then counts for itself. Thread-safe.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sim {

class CardBalanceHome {
public:
    // Cents on the card as its home has booked them; absent when the home cannot tell.
    using Source = std::function<std::optional<int64_t>(const std::string& pan)>;
    struct Answer {
        bool hasHome = false;
        std::optional<int64_t> cents;
    };

    // `source` is the home from now until close(owner); of several open, the latest opened.
    static void open(const void* owner, Source source);
    // Once this returns, `owner`'s source is no longer called.
    static void close(const void* owner);
    // What the card holds as the home tells it; no home while none is open.
    static Answer balance(const std::string& pan);
};

}  // namespace sim
