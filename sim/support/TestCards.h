#pragma once
// The cards both test peers know: the emulated reader presents them, the payment host keeps
// them in its card table (balance, PIN, state). One list, so a sale made on the reader finds
// its card at the host.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct TestCard {
    enum class State { Normal, Lost, Expired };

    std::string name;          // "normal", "lost", "expired", "low-balance"
    std::string pan;
    std::string expiry;        // YYMM
    std::string serviceCode;   // three digits
    std::string panSequence;   // two digits (tag 5F34 as decimal text)
    std::string pin;           // what the cardholder types
    int64_t openingBalance = 0;  // cents
    State state = State::Normal;
};

class TestCards {
public:
    static const std::vector<TestCard>& all();
    // The card of that number; nullptr for a card no peer knows.
    static const TestCard* find(const std::string& pan);
    static const TestCard& normal();      // 6222021234567890128, PIN 123456, 100,000.00 on it
    static const TestCard& lost();        // reported lost: every debit is declined "41"
    static const TestCard& expired();     // expiry in the past: declined "54"
    static const TestCard& lowBalance();  // 10.00 on it: larger debits are declined "51"

private:
    static const TestCard& named(const std::string& name);
};

}  // namespace sim
