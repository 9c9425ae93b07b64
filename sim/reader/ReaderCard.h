#pragma once
// A card that a test presents to the emulated reader: swiped, inserted or tapped. The default
// card is the normal test card that the payment host knows too (sim::TestCards).
#include <cstdint>
#include <optional>
#include <string>

#include "sim/support/TestCards.h"

namespace sim {

struct ReaderCard {
    enum class Kind { Stripe = 1, Chip = 2, Contactless = 4 };  // the reader's card-kind byte

    Kind kind = Kind::Stripe;
    std::string pan = "6222021234567890128";
    std::string expiry = "2812";  // YYMM
    std::string serviceCode = "101";
    std::string panSequence = "01";
    std::string holder = "ZHANG/SAN";
    // What the chip lets a contactless tap approve offline: the cents it holds (none: it keeps
    // no offline balance; on a reader wired to a payment host in the process, the balance the
    // host has booked stands in for this opening figure, see sim::CardBalanceHome), and whether
    // its issuer still lets it approve offline at all (not once the card is reported lost: it
    // then asks to go online, where the issuer declines it).
    std::optional<int64_t> offlineBalance;
    bool approvesOffline = true;

    // The normal test card.
    static ReaderCard stripe() { return from(Kind::Stripe, TestCards::normal()); }
    static ReaderCard chip() { return from(Kind::Chip, TestCards::normal()); }
    static ReaderCard contactless() { return from(Kind::Contactless, TestCards::normal()); }
    // A card of that number, with the normal card's other data.
    static ReaderCard stripe(std::string pan) { return make(Kind::Stripe, std::move(pan)); }
    static ReaderCard chip(std::string pan) { return make(Kind::Chip, std::move(pan)); }
    static ReaderCard contactless(std::string pan) { return make(Kind::Contactless, std::move(pan)); }
    // One of the test cards, with its number, expiry, service code and sequence number.
    static ReaderCard stripe(const TestCard& card) { return from(Kind::Stripe, card); }
    static ReaderCard chip(const TestCard& card) { return from(Kind::Chip, card); }
    static ReaderCard contactless(const TestCard& card) { return from(Kind::Contactless, card); }

    // Track 1 "%B<pan>^<holder>^<expiry><service>000000000?", track 2 "<pan>=<expiry><service>0000000000000"
    // (the stripe's characters), track 3 a fixed 104-character numeric track.
    std::string track1() const { return "%B" + pan + "^" + holder + "^" + expiry + serviceCode + "000000000?"; }
    std::string track2() const { return pan + "=" + expiry + serviceCode + "0000000000000"; }
    std::string track3() const { return "99" + pan + "=" + std::string(104 - 3 - pan.size(), '0'); }
    // The chip's track-2 equivalent (tag 57) as digits: "<pan>D<expiry><service>0000000000",
    // packed with a final F when the count is odd.
    std::string track2Equivalent() const { return pan + "D" + expiry + serviceCode + "0000000000"; }

private:
    static ReaderCard make(Kind kind, std::string pan) {
        ReaderCard card;
        card.kind = kind;
        card.pan = std::move(pan);
        return card;
    }
    static ReaderCard from(Kind kind, const TestCard& test) {
        ReaderCard card = make(kind, test.pan);
        card.expiry = test.expiry;
        card.serviceCode = test.serviceCode;
        card.panSequence = test.panSequence;
        card.offlineBalance = test.openingBalance;
        card.approvesOffline = test.state != TestCard::State::Lost;
        return card;
    }
};

}  // namespace sim
