#include "sim/member/JournalLedger.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <string_view>

#include "platform/foundation/TextEncoding.h"

namespace sim {

namespace {

// How the list shows each kind of booked trade: its type name, the business code a request
// without one had, whether the member system offers its status query, and whether it is a
// card sale the host voids and refunds.
struct Kind {
    int transType;
    const char* name;
    const char* serviceCode;
    bool queried;
    bool voidable;
};

constexpr Kind kKinds[] = {
    {901, "消费", "0000000001", false, true},
    {920, "消费", "0000000001", false, false},  // a contactless sale the card approved offline
    {902, "消费撤销", "0000000001", false, false},
    {903, "退货", "0000000001", false, false},
    {911, "信用卡还款", "0000000005", true, false},
    {914, "超级转账", "0000000008", true, false},
    {923, "超级转账", "0000000008", true, false},
    {916, "话费充值", "0000000006", true, false},
    {918, "话费充值", "0000000011", true, false},
    // The laboratory bill by its trade's own type name; the taxi fares by their screens' titles
    // (their trade reports itself as a sale, which the list would offer to void).
    {927, "拉扎检验消费", "3400000011", false, false},
    {929, "出租车(计价器)", "5000000012", false, false},
    {934, "出租车", "1500000012", false, false},
};

const Kind* kindOf(int transType) {
    for (const auto& kind : kKinds)
        if (kind.transType == transType) return &kind;
    return nullptr;
}

// The request's MAC follows its JSON text.
constexpr size_t kMacLength = 8;

std::string yuanOfCents(int64_t cents) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return text;
}

// "00" done, "20" a sale voided since, "10" reversed: as the trade list marks them.
const char* stateCode(HostJournal::TradeState state) {
    switch (state) {
    case HostJournal::TradeState::Voided: return "20";
    case HostJournal::TradeState::Reversed: return "10";
    default: return "00";
    }
}

// The account a service trade paid into: the card repaid, the phone topped up, the payee.
std::string targetOf(const HostJournal::ServiceRow* service) {
    if (!service) return "";
    if (!service->creditCard.empty()) return service->creditCard;
    if (!service->telephone.empty()) return service->telephone;
    return service->payee;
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

std::optional<JournalLedger::Listed> JournalLedger::rowOf(const HostJournal::Trade& trade,
                                                        const HostJournal::ServiceRow* service,
                                                        const std::string& businessCode) {
    using State = HostJournal::TradeState;
    const Kind* kind = kindOf(trade.transType);
    if (!kind || trade.returnCode != "00" || trade.state == State::Declined) return std::nullopt;
    const bool voidable = kind->voidable && trade.state == State::Approved;
    const bool refundable = kind->voidable && (trade.state == State::Approved || trade.state == State::Refunded) &&
                            trade.refunded < trade.amount;
    // The trace in full, as the phone counts it (it never wraps), so a query naming what the list
    // shows names the trade.
    char trace[24];
    std::snprintf(trace, sizeof trace, "%06lld", static_cast<long long>(trade.trace));
    Listed listed{trade.bookedAt.substr(0, 10), {}};
    listed.row = {{"transNo", trace},
                  {"transDate", listed.day},
                  {"transTime", trade.bookedAt.size() >= 19 ? trade.bookedAt.substr(11, 8) : std::string()},
                  {"transType", kind->name},
                  {"amount", yuanOfCents(trade.amount)},
                  {"pan", maskedCard(trade.card)},
                  {"inpan", targetOf(service)},
                  {"sysTraceNum", trade.reference},
                  {"auth", trade.authCode},
                  {"bankName", "工商银行"},
                  {"acqInsIdCd", "01020000"},
                  {"dateExpr", ""},
                  {"mchtCd", "898100000000001"},
                  {"termCd", "10000001"},
                  {"partno", trade.batch.empty() ? std::string("000001") : trade.batch},
                  {"serviceCode", businessCode.empty() ? std::string(kind->serviceCode) : businessCode},
                  {"transState", stateCode(trade.state)},
                  {"openQuash", voidable ? "1" : "0"},
                  {"openQuery", kind->queried && trade.state == State::Approved ? "1" : "0"},
                  {"openRevoke", refundable ? "1" : "0"}};
    // What refunds may still take of a sale, so the phone offers no more than the host books.
    if (kind->voidable) listed.row["refundableAmount"] = yuanOfCents(refundable ? trade.amount - trade.refunded : 0);
    return listed;
}

JournalRead<platform::Json> JournalLedger::requestOf(const HostJournal::Trade& trade) const {
    const auto message = journal_->message(trade.messageId);
    if (message.failed()) return JournalRead<platform::Json>::failure();
    const auto& body = message->has_value() ? (*message)->body : platform::Bytes{};
    if (body.size() < kMacLength) return platform::Json::object();
    // The terminal sends its requests in GB18030 (a Chinese name makes them invalid UTF-8);
    // the order notice alone comes in UTF-8.
    const platform::Bytes fieldBytes(body.begin(), body.end() - kMacLength);
    const std::string_view raw(reinterpret_cast<const char*>(fieldBytes.data()), fieldBytes.size());
    const auto text = platform::TextEncoding::isValidUtf8(raw) ? std::optional<std::string>(raw)
                                                               : platform::TextEncoding::fromGB18030(fieldBytes);
    if (!text) return platform::Json::object();
    auto fields = platform::parseJson(*text);
    return fields && fields->is_object() ? std::move(*fields) : platform::Json::object();
}

bool JournalLedger::tagNewTrades() const {
    const auto untagged = journal_->untaggedTrades();
    if (untagged.failed()) return false;
    std::vector<HostJournal::TradeTag> tags;
    for (const auto& trade : *untagged) {
        // A trade whose request cannot be read now is tagged at a later look, not as nobody's.
        const auto request = requestOf(trade);
        if (request.failed()) return false;
        const auto member = request->find("member_no");
        const bool named = member != request->end() && member->is_string();
        // What rowOf lists: a kind the list knows, answered "00" and not declined (neither
        // changes after the booking).
        const bool listed = kindOf(trade.transType) && trade.returnCode == "00" &&
                            trade.state != HostJournal::TradeState::Declined;
        tags.push_back({trade.id, named ? member->get<std::string>() : std::string(), listed});
    }
    return tags.empty() || journal_->tagTrades(tags);
}

JournalRead<std::optional<JournalLedger::Listed>> JournalLedger::listedRow(const HostJournal::Trade& trade) const {
    const auto service = journal_->serviceRowOf(trade.id);
    const auto request = requestOf(trade);
    if (service.failed() || request.failed()) return JournalRead<std::optional<Listed>>::failure();
    const auto code = request->find("business_code");
    return rowOf(trade, service->has_value() ? &**service : nullptr,
                 code != request->end() && code->is_string() ? code->get<std::string>() : "");
}

JournalRead<JournalLedger::Page> JournalLedger::tradePage(const std::string& operatorName, const std::string& from,
                                                          const std::string& to, uint64_t offset, uint64_t limit) const {
    if (!tagNewTrades()) return JournalRead<Page>::failure();
    constexpr uint64_t kMost = INT64_MAX;
    const auto page = journal_->operatorTrades(operatorName, from, to, static_cast<int64_t>(std::min(offset, kMost)),
                                               static_cast<int64_t>(std::min(limit, kMost)));
    if (page.failed()) return JournalRead<Page>::failure();
    Page listed{{}, static_cast<uint64_t>(page->count)};
    for (const auto& trade : page->trades) {
        auto row = listedRow(trade);
        if (row.failed()) return JournalRead<Page>::failure();
        if (row->has_value()) listed.rows.push_back(std::move(**row));
    }
    return listed;
}

JournalRead<std::vector<JournalLedger::Total>> JournalLedger::tradeTotals(const std::string& operatorName,
                                                                          const std::string& from,
                                                                          const std::string& to) const {
    if (!tagNewTrades()) return JournalRead<std::vector<Total>>::failure();
    const auto kinds = journal_->operatorTotals(operatorName, from, to);
    if (kinds.failed()) return JournalRead<std::vector<Total>>::failure();
    std::vector<Total> totals;
    for (const auto& kind : *kinds) {
        const Kind* known = kindOf(kind.transType);
        if (known) totals.push_back({known->name, kind.count, kind.amount, kind.latest});
    }
    return totals;
}

JournalRead<std::vector<JournalLedger::Listed>> JournalLedger::records(const std::string& operatorName) const {
    const auto kept = journal_->operatorRecords(operatorName);
    if (kept.failed()) return JournalRead<std::vector<Listed>>::failure();
    std::vector<Listed> rows;
    for (const auto& record : *kept) {
        auto row = platform::parseJson(record.row);
        if (!row || !row->is_object()) continue;
        if (!row->contains("transDate")) (*row)["transDate"] = record.day;
        rows.push_back({record.day, std::move(*row)});
    }
    return rows;
}

JournalRead<std::vector<JournalLedger::Listed>> JournalLedger::rows(const std::string& operatorName) const {
    auto trades = tradePage(operatorName, "", "9999", 0, UINT64_MAX);
    auto listed = records(operatorName);
    if (trades.failed() || listed.failed()) return JournalRead<std::vector<Listed>>::failure();
    auto rows = std::move(trades->rows);
    for (auto& record : *listed) rows.push_back(std::move(record));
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
    const auto kept = journal_->operatorRecords(operatorName);
    if (kept.failed()) return false;
    for (auto record : *kept) {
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
