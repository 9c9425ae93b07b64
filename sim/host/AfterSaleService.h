#pragma once
// The payment host's messages about an earlier trade: void (902) and refund (903) of an approved
// sale, found by its trace and reference numbers, and reversal (904) of a sale, a void or an
// offline record, found by its trace number in the terminal's batch.
#include "platform/foundation/Json.h"
#include "sim/host/CardCheck.h"
#include "sim/host/HostParts.h"
#include "sim/host/HostRequest.h"

namespace sim {

class AfterSaleService {
public:
    using Json = platform::Json;
    static constexpr int kVoid = 902;
    static constexpr int kRefund = 903;
    static constexpr int kReversal = 904;

    explicit AfterSaleService(HostParts parts) : parts_(parts) {}

    // The reply fields; the caller has checked the MAC.
    Json voidSale(const HostRequest& request, const Terminal& terminal);
    Json refund(const HostRequest& request, const Terminal& terminal);
    Json reversal(const HostRequest& request, const Terminal& terminal);

private:
    // Runs `decide` under the booking lock and answers with the trade it booked.
    Json original(const HostRequest& request, const Terminal& terminal, bool pin,
                  std::string (AfterSaleService::*decide)(HostJournal::Trade&, HostJournal::Trade&));
    // The sale of this terminal and card, not declined, that the request names by "old_trace"
    // and "OldRetriRefNum"; absent when there is none, a failure when the journal cannot tell.
    JournalRead<std::optional<HostJournal::Trade>> namedSale(const HostRequest& request, const std::string& card) const;
    std::string voidCode(HostJournal::Trade& sale, HostJournal::Trade& trade);
    std::string refundCode(HostJournal::Trade& sale, HostJournal::Trade& trade);
    std::string reversalCode(const HostRequest& request, const Terminal& terminal);
    std::string undo(HostJournal::Trade& target, int64_t messageId);

    HostParts parts_;
};

}  // namespace sim
