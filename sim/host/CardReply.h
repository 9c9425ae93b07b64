#pragma once
// The fields of the payment host's answers to card trades: the outcome, the terminal's and
// merchant's identifiers, the trade's numbers, and for a chip card the issuer's answer.
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "sim/host/CardCheck.h"
#include "sim/host/HostJournal.h"
#include "sim/host/HostRequest.h"
#include "sim/host/Terminal.h"

namespace sim {

class CardReply {
public:
    using Json = platform::Json;

    // "return_code", "return_describe", "trans_name", "trace", the merchant's and terminal's
    // identifiers and name, the bank, and the request's "pan" and "amount" when it has them.
    static Json fields(const HostRequest& request, const Terminal& terminal, const std::string& code);
    // The booked trade's "RetriRefNum" and "lBatchNo", and "auth_no" unless it was declined.
    static void addTrade(Json& fields, const HostJournal::Trade& trade);
    // The card's "expire_date".
    static void addCard(Json& fields, const std::optional<TestCard>& card);
    // "EMVData" for the chip: tag 91 over the request cryptogram and `code`, then issuer
    // scripts 71 and 72 when asked for. Nothing unless the request's cryptogram was right.
    static void addIssuerData(Json& fields, const HostRequest& request, const CardCheck::Verdict& verdict,
                              const std::string& code, bool scripts);
    static const char* tradeName(int transType);
};

}  // namespace sim
