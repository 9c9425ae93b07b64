#pragma once
// The chip card's keys and cryptograms as the emulated reader's card computes them and the
// payment host's issuer checks them. Each card has its own key, derived from its number under
// the issuer's master key; the request cryptogram (tag 9F26) is the chained MAC of the card
// data below; the issuer's answer (tag 91) carries its own cryptogram over the request
// cryptogram and the two-byte answer code, followed by that code.
#include <map>
#include <vector>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"

namespace sim {

class ChipCryptogram {
public:
    using Bytes = platform::Bytes;
    using TagValues = std::map<std::string, Bytes>;  // upper-case tag text ("9F02") -> value

    // The tags the request cryptogram covers, in the order their values are chained.
    static const std::vector<std::string>& signedTags();

    static Bytes issuerMasterKey();
    // 16 bytes: the issuer master key encrypting the card number's last 16 digits, and their
    // complement, as BCD. Nothing for a number with fewer than 16 digits.
    static std::optional<Bytes> cardKey(const std::string& pan);
    // 8 bytes over the values of signedTags() in order (a missing tag counts as empty).
    static std::optional<Bytes> requestCryptogram(const std::string& pan, const TagValues& tags);
    // 10 bytes: 8 of cryptogram over (request cryptogram XOR answer code padded with zeros),
    // then the answer code ("00" is the two bytes 0x30 0x30).
    static std::optional<Bytes> issuerAuthentication(const std::string& pan, const Bytes& requestCryptogram,
                                                     const std::string& answerCode);
};

}  // namespace sim
