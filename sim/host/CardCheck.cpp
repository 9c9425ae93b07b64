#include "sim/host/CardCheck.h"

#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/support/ChipCryptogram.h"

namespace sim {

namespace {

// The amount of a BCD numeric element (9F02: 12 digits of cents); absent when not BCD.
std::optional<int64_t> bcdAmount(const platform::Bytes& value) {
    const std::string digits = HostCrypto::hex(value);
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(digits);
}

}  // namespace

bool CardCheck::Verdict::approved() const { return code == HostCode::kApproved; }

CardCheck::Verdict CardCheck::check(const platform::Json& fields, const Terminal& terminal, const CardTable& cards,
                                    const Needs& needs) {
    Verdict verdict;
    if (!entryModeFits(fields)) {
        verdict.code = HostCode::kFormatError;
        return verdict;
    }
    const std::string pan = HostFields::text(fields, "pan");
    verdict.card = cards.find(pan);
    if (!verdict.card) {
        verdict.code = HostCode::kInvalidCard;
        return verdict;
    }
    if (!HostFields::text(fields, "EMVData").empty()) {
        const auto data = HostFields::hex(fields, "EMVData");
        verdict.chip = data ? EmvTlv::parse(*data) : std::nullopt;
        if (!verdict.chip) {
            verdict.code = HostCode::kFormatError;
            return verdict;
        }
        if (const auto found = verdict.chip->find("9F26"); found != verdict.chip->end())
            verdict.cryptogramValid = ChipCryptogram::requestCryptogram(pan, *verdict.chip) == found->second;
    } else if (std::string code = stripeCode(fields, terminal, pan); code != HostCode::kApproved) {
        verdict.code = code;
        return verdict;
    }
    verdict.code = stateCode(*verdict.card);
    if (verdict.approved() && needs.pin) verdict.code = pinCode(fields, terminal, *verdict.card);
    if (verdict.approved() && verdict.chip) verdict.code = chipCode(verdict, needs);
    return verdict;
}

std::string CardCheck::standing(const TestCard& card, int64_t cents, const CardTable& cards) {
    if (std::string code = stateCode(card); code != HostCode::kApproved) return code;
    // A balance that cannot be read approves nothing.
    const auto balance = cards.balance(card.pan);
    if (balance.failed()) return HostCode::kSystemMalfunction;
    return cents > *balance ? HostCode::kInsufficientFunds : HostCode::kApproved;
}

std::string CardCheck::stateCode(const TestCard& card) {
    switch (card.state) {
        case TestCard::State::Lost: return HostCode::kLostCard;
        case TestCard::State::Expired: return HostCode::kExpiredCard;
        case TestCard::State::Normal: break;
    }
    return HostCode::kApproved;
}

// "EntryMode" says how the card was read: "1000" a contact chip, whose EMV data must then be
// there, "0000" a stripe or a contactless wave (which carries EMV data too). Requests that
// name no entry mode are taken as they come.
bool CardCheck::entryModeFits(const platform::Json& fields) {
    if (!fields.contains("EntryMode")) return true;
    const std::string mode = HostFields::text(fields, "EntryMode");
    if (mode == "0000") return true;
    return mode == "1000" && !HostFields::text(fields, "EMVData").empty();
}

// A stripe request's "track2" is the track under the terminal's track key; it must name the
// request's card number before its separator.
std::string CardCheck::stripeCode(const platform::Json& fields, const Terminal& terminal, const std::string& pan) {
    const auto enciphered = HostFields::hex(fields, "track2");
    if (!enciphered || enciphered->empty() || !terminal.trackKey) return HostCode::kInvalidCard;
    const auto track = HostCrypto::clearTrack(*terminal.trackKey, *enciphered);
    if (!track || track->size() <= pan.size() || track->compare(0, pan.size(), pan) != 0) return HostCode::kInvalidCard;
    const char separator = (*track)[pan.size()];
    return separator == '=' || separator == 'D' || separator == 'd' ? HostCode::kApproved : HostCode::kInvalidCard;
}

std::string CardCheck::pinCode(const platform::Json& fields, const Terminal& terminal, const TestCard& card) {
    const auto block = HostFields::hex(fields, "passwd");
    if (!block || !terminal.pinKey) return HostCode::kWrongPin;
    return HostCrypto::clearPin(*terminal.pinKey, *block, card.pan) == card.pin ? HostCode::kApproved : HostCode::kWrongPin;
}

std::string CardCheck::chipCode(const Verdict& verdict, const Needs& needs) {
    if (needs.amount) {
        const auto found = verdict.chip->find("9F02");
        if (found == verdict.chip->end() || bcdAmount(found->second) != needs.amount) return HostCode::kWrongAmount;
    }
    return verdict.cryptogramValid ? HostCode::kApproved : HostCode::kChipDataRefused;
}

}  // namespace sim
