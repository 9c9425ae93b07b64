#pragma once
// Where a test card's balance lives while a payment host runs in this process: the host's card
// table, which books every movement of the card. The table makes one home and hands it to the
// emulated reader wired to that host; the reader asks it before the card approves a tap
// offline, so a card holds one balance whichever way it is read: what a stripe or chip sale
// took is no longer there for a tap. A reader wired to no host counts for itself, and so does
// one whose host's table is gone: the table closes its home as it goes. Thread-safe.
#include <cstdint>
#include <functional>
#include <mutex>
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

    explicit CardBalanceHome(Source source);
    CardBalanceHome(const CardBalanceHome&) = delete;
    CardBalanceHome& operator=(const CardBalanceHome&) = delete;

    // Once this returns, the source is no longer called: a question in flight is answered first.
    void close();
    // What the card holds as the home tells it; no home once closed.
    Answer balance(const std::string& pan) const;

private:
    // Held while the source is asked, so a home that closes waits for the question in flight.
    mutable std::mutex mutex_;
    Source source_;
};

}  // namespace sim
