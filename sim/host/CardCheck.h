#pragma once
// The issuer's checks of the card data in a trade request: a known card in a usable state, its
// stripe track deciphered with the terminal's track key, its PIN block against the card's PIN,
// and for a chip request the amount and the request cryptogram inside "EMVData".
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "sim/host/CardTable.h"
#include "sim/host/EmvTlv.h"
#include "sim/host/Terminal.h"

namespace sim {

class CardCheck {
public:
    struct Needs {
        bool pin = true;                 // the request must carry the card's PIN
        std::optional<int64_t> amount;   // a chip request's 9F02 must hold this amount
    };
    struct Verdict {
        std::string code;                       // HostCode::kApproved when the card may go on
        std::optional<TestCard> card;
        std::optional<EmvTlv::Elements> chip;   // the request's EMV data (chip requests)
        bool cryptogramValid = false;           // the chip's 9F26 is right: tag 91 may answer it

        bool approved() const;
    };

    static Verdict check(const platform::Json& fields, const Terminal& terminal, const CardTable& cards, const Needs& needs);
    // Whether a debit of `cents` may be booked on a known card with no card data to check (a
    // record the card approved offline): "41" for a lost card, "54" an expired one, "51" past
    // its balance, "96" when its balance cannot be read, else "00".
    [[nodiscard]] static std::string standing(const TestCard& card, int64_t cents, const CardTable& cards);

private:
    static bool entryModeFits(const platform::Json& fields);
    static std::string stateCode(const TestCard& card);
    static std::string stripeCode(const platform::Json& fields, const Terminal& terminal, const std::string& pan);
    static std::string pinCode(const platform::Json& fields, const Terminal& terminal, const TestCard& card);
    static std::string chipCode(const Verdict& verdict, const Needs& needs);
};

}  // namespace sim
