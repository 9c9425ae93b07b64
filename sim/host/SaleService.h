#pragma once
// The payment host's sale messages: consume (901), balance (905), the TC upload that follows a
// chip sale on its connection (907) and the upload of a contactless record the card approved
// offline (920).
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "sim/host/CardCheck.h"
#include "sim/host/HostParts.h"
#include "sim/host/HostRequest.h"

namespace sim {

class SaleService {
public:
    using Json = platform::Json;
    static constexpr int kConsume = 901;
    static constexpr int kBalance = 905;
    static constexpr int kTcUpload = 907;
    static constexpr int kOfflineRecord = 920;

    explicit SaleService(HostParts parts) : parts_(parts) {}

    // The reply fields; the caller has checked the MAC.
    Json consume(const HostRequest& request, const Terminal& terminal);
    Json balance(const HostRequest& request, const Terminal& terminal);
    Json tcUpload(const HostRequest& request, const Terminal& terminal);
    Json offlineRecord(const HostRequest& request, const Terminal& terminal);

    // The request's "lBatchNo" as six digits; the terminal's batch when it has none.
    static std::string batchOf(const HostRequest& request, const Terminal& terminal);
    // The batch number under `key` as the journal keeps batches (six digits); none when the
    // value is no number.
    static std::optional<std::string> batchNamed(const Json& fields, const char* key);
    // The trade row of a request, before its outcome is known.
    static HostJournal::Trade tradeOf(const HostRequest& request, const Terminal& terminal);
    // The code that refuses a trade a note made ahead of it names: "12" when there is one (the
    // terminal has let the trade go), "96" when the journal could not tell; empty when there is
    // none and the trade may go on.
    static std::string refusalOf(HostJournal::Ahead ahead);
    // The refusal of a trade a reversal named (its terminal, batch and trace) before it came.
    static std::string refusedAhead(const HostJournal& journal, const HostJournal::Trade& trade);
    // Journals the trade with its outcome and, when approved, moves `debit` cents on its card
    // (negative: a credit) and writes the earlier trades it changed, all in one transaction;
    // nothing when its terminal's batch has a trade booked under its trace already. The code
    // the trade is answered with (see answered).
    [[nodiscard]] static std::string book(HostJournal& journal, HostJournal::Trade& trade, const std::string& code,
                                          int64_t debit, const std::vector<HostJournal::Trade>& changed = {});
    // The code a trade decided as `code` is answered with once its booking came to `booking`:
    // "94" (a repeated transmission) for a trace booked already, "96" for a journal that
    // booked nothing.
    static std::string answered(HostJournal::Booking booking, HostJournal::Trade& trade, const std::string& code);

private:
    std::string consumeCode(const HostRequest& request, const Terminal& terminal, CardCheck::Verdict& verdict);
    JournalRead<std::optional<HostJournal::Trade>> certifiedSale(const HostRequest& request,
                                                                 const Terminal& terminal) const;
    static std::string offlineRecordCode(const HostJournal::Trade& trade, const std::optional<TestCard>& card);

    HostParts parts_;
};

}  // namespace sim
