#include "sim/member/JournalLedger.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {

constexpr int kLedgerSale = 901;
constexpr int kLedgerVoid = 902;
constexpr int kLedgerRefund = 903;

std::string yuanOfCents(int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

const char* typeName(int transType) {
    switch (transType) {
    case kLedgerVoid: return "消费撤销";
    case kLedgerRefund: return "退货";
    default: return "消费";
    }
}

// "00" done, "20" a sale voided since, "10" reversed: as the trade list marks them.
const char* stateCode(HostJournal::TradeState state) {
    switch (state) {
    case HostJournal::TradeState::Voided: return "20";
    case HostJournal::TradeState::Reversed: return "10";
    default: return "00";
    }
}

}  // namespace

JournalLedger::JournalLedger(HostJournal& journal) : journal_(&journal) {}

JournalLedger::JournalLedger(const std::string& path)
    : owned_(std::make_unique<HostJournal>(path)), journal_(owned_.get()) {}

JournalLedger::~JournalLedger() = default;

std::string JournalLedger::maskedCard(const std::string& card) {
    if (card.size() < 10) return card;
    return card.substr(0, 6) + std::string(card.size() - 10, '*') + card.substr(card.size() - 4);
}

std::optional<JournalLedger::Listed> JournalLedger::rowOf(const HostJournal::Trade& trade) {
    using State = HostJournal::TradeState;
    const bool shown = trade.transType == kLedgerSale || trade.transType == kLedgerVoid || trade.transType == kLedgerRefund;
    if (!shown || trade.returnCode != "00" || trade.state == State::Declined) return std::nullopt;
    const bool sale = trade.transType == kLedgerSale;
    const bool voidable = sale && trade.state == State::Approved;
    const bool refundable = sale && (trade.state == State::Approved || trade.state == State::Refunded) &&
                            trade.refunded < trade.amount;
    char trace[16];
    std::snprintf(trace, sizeof trace, "%06lld", static_cast<long long>(trade.trace % 1000000));
    Listed listed{trade.bookedAt.substr(0, 10), {}};
    listed.row = {{"transNo", trace},
                  {"transDate", listed.day},
                  {"transTime", trade.bookedAt.size() >= 19 ? trade.bookedAt.substr(11, 8) : std::string()},
                  {"transType", typeName(trade.transType)},
                  {"amount", yuanOfCents(trade.amount)},
                  {"pan", maskedCard(trade.card)},
                  {"inpan", ""},
                  {"sysTraceNum", trade.reference},
                  {"auth", trade.authCode},
                  {"bankName", "工商银行"},
                  {"acqInsIdCd", "01020000"},
                  {"dateExpr", ""},
                  {"mchtCd", "898100000000001"},
                  {"termCd", "10000001"},
                  {"partno", "000001"},
                  {"serviceCode", "0000000001"},
                  {"transState", stateCode(trade.state)},
                  {"openQuash", voidable ? "1" : "0"},
                  {"openQuery", "0"},
                  {"openRevoke", refundable ? "1" : "0"}};
    return listed;
}

std::vector<JournalLedger::Listed> JournalLedger::rows(const std::string& operatorName) const {
    std::vector<Listed> rows;
    auto trades = journal_->trades();
    std::reverse(trades.begin(), trades.end());
    for (const auto& trade : trades)
        if (auto listed = rowOf(trade)) rows.push_back(std::move(*listed));
    for (const auto& record : journal_->listedRecords(operatorName)) {
        auto row = platform::parseJson(record.row);
        if (!row || !row->is_object()) continue;
        if (!row->contains("transDate")) (*row)["transDate"] = record.day;
        rows.push_back({record.day, std::move(*row)});
    }
    return rows;
}

bool JournalLedger::addRecord(const std::string& operatorName, const platform::Json& row, const std::string& day,
                              HostJournal::ListPlace place) {
    if (!row.is_object()) return false;
    const auto transNo = row.find("transNo");
    HostJournal::ListedRecord record;
    record.operatorName = operatorName;
    record.transNo = transNo != row.end() && transNo->is_string() ? transNo->get<std::string>() : std::string();
    record.day = day;
    record.row = platform::dumpJson(row);
    return journal_->addListedRecord(record, place);
}

bool JournalLedger::changeRecord(const std::string& operatorName, const std::string& transNo,
                                 const platform::Json& changes, const std::optional<std::string>& day) {
    for (auto record : journal_->listedRecords(operatorName)) {
        if (record.transNo != transNo) continue;
        auto row = platform::parseJson(record.row);
        if (!row) return false;
        row->merge_patch(changes);
        record.row = platform::dumpJson(*row);
        if (day) record.day = *day;
        return journal_->updateListedRecord(record);
    }
    return false;
}

}  // namespace sim
