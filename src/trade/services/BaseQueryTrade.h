#pragma once
// A query for the outcome of an earlier service trade, named by its trace number, date and
// batch (the one it was made in, which the host may have closed since):
// no card, one request after the reader's date, the reply's MAC checked, the connection
// closed, and a result each service words in its own subclass.
#include <cstdint>
#include <optional>
#include <string>

#include "trade/engine/AbstractTrade.h"

namespace pos {

class BaseQueryTrade : public AbstractTrade {
public:
    // The host could not look the earlier trade up: a fault of its own, or a MAC it could not check.
    static constexpr const char* kCodeHostFault = "96";
    static constexpr const char* kCodeMacNotChecked = "A0";
    // The processing states of "pay_msg": done, and failed.
    static constexpr const char* kStateBooked = "31";
    static constexpr const char* kStateFailed = "32";

    int32_t oldTrace = 0;
    std::string oldDate;  // yyyyMMdd
    // The earlier trade's "lBatchNo"; empty for the batch the phone is in now.
    std::string oldBatch;
    std::string businessCode;

    void processGetDateTime(const KLC_DateTime& dateTime) override;
    // Builds the request bytes; false when the trade has failed.
    [[nodiscard]] virtual bool prepareData();
    void processDataRecv(const platform::Bytes& data) override;
    void processCalcFromServerMAC(const std::optional<platform::Bytes>& mac) override;
    // What the answered query says of the earlier trade: true when the host booked it, false
    // when it did not (refused, failed or not found), none when the answer does not tell (still
    // in progress, or the host could not look). A query of no earlier trade tells nothing.
    [[nodiscard]] virtual std::optional<bool> booked() const { return std::nullopt; }

protected:
    BaseQueryTrade();
    // An answer counts only when it names the query's trace and terminal.
    AnswerMatch::Rule answerRule() const override { return AnswerMatch::naming(); }
    // The rule of the queries whose approval carries the earlier trade's record in "pay_msg":
    // the record names that trade's date and trace as well.
    static AnswerMatch::Rule namingWithRecord() { return AnswerMatch::naming(&BaseQueryTrade::payMessageRecord); }
    // The date and trace at the head of an answer's "pay_msg" record; none without one.
    static std::optional<AnswerMatch::RecordNames> payMessageRecord(const platform::Json& answer);
    // The common part of the result (the description and code are the subclass's).
    TradeResult queryResult(const char* typeName, int32_t resultType) const;
    void postQueryFailure(const std::string& code, const char* typeName, int32_t resultType);
    // The reply's return code; none before a reply was accepted.
    std::optional<std::string> answerCode() const;
    // A code by which the host refuses the query itself and so tells nothing of the service it
    // asks about: kCodeHostFault, kCodeMacNotChecked, a field it could not read ("30"), a query
    // it takes for invalid ("12") or for a repeat ("94").
    static bool queryRefusedItself(const std::string& code);
    // The code by which the host says it holds no such original trade ("E6").
    static constexpr const char* kCodeNoSuchOriginal = "E6";
    // An approved answer's processing state at its fixed place in "pay_msg": kStateBooked,
    // kStateFailed, or anything else (in progress, unreadable), which tells nothing. Of the
    // refusals only kCodeNoSuchOriginal shows the service unbooked; any other is the query's
    // own and tells nothing of it.
    std::optional<bool> bookedByPayMessage() const;
};

}  // namespace pos
