/*
 * Keeps one fixed table of cards and looks them up by number or by name. The table is built on the
 * first call and shared from then on, so the pointers and references handed out stay valid while
 * the program runs.
 */
#include "sim/support/TestCards.h"

#include <stdexcept>

namespace sim {

const std::vector<TestCard>& TestCards::all() {
    // Expiry and state are set separately, and nothing here derives one from the other: "2001" is
    // January 2020, and that row also says Expired.
    static const std::vector<TestCard> cards = {
        {"normal", "6222021234567890128", "2812", "101", "01", "123456", 10'000'000, TestCard::State::Normal},
        {"lost", "6222021234567890136", "2812", "101", "01", "123456", 10'000'000, TestCard::State::Lost},
        {"expired", "6222021234567890144", "2001", "101", "01", "123456", 10'000'000, TestCard::State::Expired},
        {"low-balance", "6222021234567890151", "2812", "101", "01", "123456", 1'000, TestCard::State::Normal},
    };
    return cards;
}

const TestCard* TestCards::find(const std::string& pan) {
    for (const TestCard& card : all())
        if (card.pan == pan) return &card;
    return nullptr;
}

// The four accessors below depend on the exact names in the table; renaming a row makes its
// accessor throw.
const TestCard& TestCards::named(const std::string& name) {
    for (const TestCard& card : all())
        if (card.name == name) return card;
    throw std::logic_error("no test card named " + name);
}

const TestCard& TestCards::normal() { return named("normal"); }
const TestCard& TestCards::lost() { return named("lost"); }
const TestCard& TestCards::expired() { return named("expired"); }
const TestCard& TestCards::lowBalance() { return named("low-balance"); }

}  // namespace sim
