#pragma once
// The return codes the payment host answers card trades with, by name.

namespace sim {

struct HostCode {
    static constexpr const char* kApproved = "00";
    static constexpr const char* kDoNotHonour = "05";       // a scripted decline's default
    static constexpr const char* kInvalidTrade = "12";      // the original cannot take this trade any more
    static constexpr const char* kWrongAmount = "13";       // amount missing, or not the original's / the chip's
    static constexpr const char* kInvalidCard = "14";       // unknown card, or a track that does not match it
    static constexpr const char* kOriginalNotFound = "25";  // no original of this terminal, card and batch
    static constexpr const char* kFormatError = "30";       // a field the trade needs is missing or malformed
    static constexpr const char* kUnservedTrade = "40";     // a trade type this host does not offer
    static constexpr const char* kChipDataRefused = "36";   // the request cryptogram (9F26) is wrong
    static constexpr const char* kLostCard = "41";
    static constexpr const char* kInsufficientFunds = "51";
    static constexpr const char* kExpiredCard = "54";
    static constexpr const char* kWrongPin = "55";
    static constexpr const char* kExceedsOriginal = "61";        // a refund above what is left of the sale
    static constexpr const char* kDuplicateTransmission = "94";  // a trace booked already in the terminal's batch
    static constexpr const char* kSystemMalfunction = "96";
    static constexpr const char* kBadMac = "A0";
};

}  // namespace sim
