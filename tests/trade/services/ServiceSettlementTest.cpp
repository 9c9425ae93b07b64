// test-shards: 3
// A service (transfer, repayment, top-up) whose answer does not come back whole, or whose app
// died waiting for it, is settled by its own status query against the emulated host: the words
// the operator reads are the host's outcome, as its journal holds it, or say that the outcome
// is unknown and where to look, never "trade again".
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>

#include "core/ServerCode.h"
#include "core/TradeError.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/ServiceLedger.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/services/CreditRepaymentServerCode.h"
#include "trade/services/TelephoneRecharge1ServerCode.h"
#include "trade/services/TelephoneRecharge2ServerCode.h"

using trade_test::Offline;
using trade_test::Report;

namespace {

// A service kind: its query, the words an approved outcome ends with, and what its query
// answers for a request the host never took (the words read from the code tables when a test
// runs, once the app's resources are there).
struct SettleKind {
    int type;
    int queryType;
    const char* typeName;
    const char* unknownText;
    std::string (*bookedWords)();
    const char* notFoundCode;
    std::string (*notFoundWords)();
};

void PrintTo(const SettleKind& kind, std::ostream* out) { *out << kind.type; }

std::string transferApprovedWords() { return pos::ServerCode::sharedInstance()->getServerCodeDesc("00"); }
std::string transferNotFoundWords() { return "原交易不存在"; }
std::string payMessageBookedWords() { return "交易处理状态:交易成功"; }
std::string repaymentNotFoundWords() {
    return pos::CreditRepaymentServerCode::sharedInstance()->getServerCodeDesc("E6");
}
std::string topUpNotFoundWords() {
    return pos::TelephoneRecharge1ServerCode::sharedInstance()->getServerCodeDesc("E6");
}
std::string topUp2BookedWords() { return pos::TelephoneRecharge2ServerCode::sharedInstance()->getServerCodeDesc("00"); }
std::string topUp2NotFoundWords() {
    return pos::TelephoneRecharge2ServerCode::sharedInstance()->getServerCodeDesc("GK");
}

const SettleKind kSettleKinds[] = {
    {914, 915, pos::PrivateTransferTrade::kTypeName, pos::ServiceSettlement::kTransferUnknown, transferApprovedWords,
     "25", transferNotFoundWords},
    {923, 915, pos::PublicTransferTrade::kTypeName, pos::ServiceSettlement::kTransferUnknown, transferApprovedWords,
     "25", transferNotFoundWords},
    {911, 912, pos::RepaymentTrade::kTypeName, pos::ServiceSettlement::kRepaymentUnknown, payMessageBookedWords, "E6",
     repaymentNotFoundWords},
    {916, 917, pos::TelephoneRechargeTrade::kTypeName, pos::ServiceSettlement::kTopUpUnknown, payMessageBookedWords,
     "E6", topUpNotFoundWords},
    {918, 919, pos::TelephoneRechargeTrade::kTypeName, pos::ServiceSettlement::kTopUpUnknown, topUp2BookedWords, "GK",
     topUp2NotFoundWords},
};

// A signed answer to a query that names something other than what was asked, and tells the
// asked service as not booked (the lie that makes an operator charge twice).
struct QueryForgery {
    const char* name;
    bool recordOnly;  // names another record: only answers that carry one
    void (*forge)(platform::Json& answer);
};

constexpr size_t kForgedRecordStateAt = 64;

std::string forgedRecordTrace(int64_t trace) {
    char text[8];
    std::snprintf(text, sizeof text, "%06lld", static_cast<long long>(trace));
    return text;
}

const QueryForgery kForgeries[] = {
    {"another trace", false, [](platform::Json& answer) { answer["trace"] = answer.value("trace", 0) + 1; }},
    {"another terminal", false, [](platform::Json& answer) { answer["psam_no"] = "R8-ANOTHER-READER"; }},
    {"no trace or terminal", false,
     [](platform::Json& answer) {
         answer.erase("trace");
         answer.erase("psam_no");
     }},
    {"a record of another date", true,
     [](platform::Json& answer) { answer["pay_msg"] = "20000101" + answer["pay_msg"].get<std::string>().substr(8); }},
    {"a record of another trace", true,
     [](platform::Json& answer) {
         const std::string record = answer["pay_msg"].get<std::string>();
         answer["pay_msg"] = record.substr(0, 8) + forgedRecordTrace(std::stoll(record.substr(8, 6)) + 1) + record.substr(14);
     }},
};

// A request's fields (its last 8 bytes are its MAC); an empty object when it is no JSON.
platform::Json requestJson(const platform::Bytes& request) {
    if (request.size() < 8) return platform::Json::object();
    const platform::Bytes text(request.begin(), request.end() - 8);
    auto json = platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
    return json.is_object() ? json : platform::Json::object();
}

int transTypeOf(const platform::Bytes& request) { return requestJson(request).value("trans_type", 0); }

class ServiceSettlementTest : public service_test::ServiceSuite, public ::testing::WithParamInterface<SettleKind> {
protected:
    // Requests of that type are read and never answered: the connection closes. The host books
    // them first when `book` says so.
    void loseAnswersOf(int type, bool book) {
        sim::PaymentHost* served = host.get();
        host->trade().setResponder([served, type, book](const platform::Bytes& request) {
            if (transTypeOf(request) != type) return served->tradeService().respond(request);
            if (book) (void)served->tradeService().respond(request);
            return sim::TlsServer::Answer{std::nullopt, true};
        });
    }

    // The host's answers to that query come back edited by `forgery`, telling the service as
    // not booked, under a valid MAC.
    void forgeQueryAnswers(const SettleKind& kind, const QueryForgery& forgery) {
        const std::string notFound = kind.notFoundCode;
        editReplies(kind.queryType, [&forgery, notFound](platform::Bytes& text) {
            auto answer =
                platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
            if (!answer.is_object()) return;
            if (answer.contains("pay_msg")) {
                answer["pay_msg"] = answer["pay_msg"].get<std::string>().replace(kForgedRecordStateAt, 2, "32");
            } else {
                answer["return_code"] = notFound;
            }
            forgery.forge(answer);
            text = platform::TextEncoding::toGB18030(answer.dump());
        });
    }

    static bool carriesRecord(const SettleKind& kind) { return kind.queryType == 912 || kind.queryType == 917; }

    static bool keptUnsettled(int32_t trace) {
        for (const auto& entry : pos::UnsettledServices::entries().value_or(std::vector<pos::UnsettledServices::Entry>{}))
            if (entry.trace == trace) return true;
        return false;
    }

    // The sign-in of the next start, settling what the app left unsettled before it reports.
    Report nextStartsSignIn() {
        auto signIn = configured(Offline<pos::CheckInTrade>::make());
        pos::ServiceSettlement::settleAfterSignIn(signIn, offlineQuery);
        return run(signIn);
    }

    std::optional<sim::HostJournal::ServiceRow> serviceRow(int type, int64_t trace) {
        const auto read = host->journal().serviceRows();
        if (read.failed()) return std::nullopt;
        for (const auto& row : *read) {
            if (row.transType == type && row.trace == trace) return row;
        }
        return std::nullopt;
    }

    // An unreadable store is not an empty one.
    static bool nothingUnsettled() {
        const auto kept = pos::UnsettledServices::entries();
        return kept && kept->empty();
    }

    static const std::string& receiveErrorText() {
        static const std::string text = pos::TradeError::getTradeErrorDesc(pos::AbstractTrade::kCodeReceive);
        return text;
    }
};

TEST_P(ServiceSettlementTest, AnswerDroppedAfterTheBookingShowsTheBookedService) {
    const SettleKind kind = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    host->tradeService().addFault(kind.type, sim::MessageFault::Close);
    const Report lost = run(readyService(kind.type));

    ASSERT_TRUE(lost.success) << lost.result.resultDescription.value_or("");
    EXPECT_EQ(lost.result.returnCode, "00");
    EXPECT_EQ(lost.result.transactionType, kind.type);
    EXPECT_EQ(lost.result.transactionTypeName, kind.typeName);
    EXPECT_TRUE(lost.result.resultDescription.value_or("").ends_with(kind.bookedWords()))
        << lost.result.resultDescription.value_or("");
    EXPECT_FALSE(lost.result.needVoid);
    const auto queries = requestsOfType(kind.queryType);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].value("old_trace", 0), lost.result.traceNumber);
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200);
    const auto row = serviceRow(kind.type, lost.result.traceNumber);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, sim::ServiceLedger::kStatusDone);
    EXPECT_TRUE(nothingUnsettled());
}

TEST_P(ServiceSettlementTest, RequestTheHostNeverTookShowsTheQuerysFailure) {
    const SettleKind kind = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    loseAnswersOf(kind.type, false);
    const Report lost = run(readyService(kind.type));

    EXPECT_FALSE(lost.success);
    EXPECT_EQ(lost.result.returnCode, kind.notFoundCode);
    EXPECT_EQ(lost.result.resultDescription, kind.notFoundWords());
    EXPECT_EQ(lost.result.transactionTypeName, kind.typeName);
    EXPECT_FALSE(serviceRow(kind.type, lost.result.traceNumber));
    EXPECT_EQ(host->journal().netDebit(kPayer), before);
    EXPECT_TRUE(nothingUnsettled());
}

// The query's answer is lost too: the outcome is unknown and the service stays kept, and the
// next start's sign-in settles it.
TEST_P(ServiceSettlementTest, QueryLostTooSaysTheOutcomeIsUnknownUntilTheNextSignInSettlesIt) {
    const SettleKind kind = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    host->tradeService().addFault(kind.type, sim::MessageFault::Close);
    host->tradeService().addFault(kind.queryType, sim::MessageFault::Close);
    const Report lost = run(readyService(kind.type));

    EXPECT_FALSE(lost.success);
    EXPECT_EQ(lost.result.resultDescription, kind.unknownText);
    EXPECT_NE(lost.result.returnCode, "00");
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200);
    ASSERT_EQ(pos::UnsettledServices::entries().value().size(), 1u);

    const Report signIn = nextStartsSignIn();
    ASSERT_TRUE(signIn.success);
    const std::string words = signIn.result.resultDescription.value_or("");
    EXPECT_NE(words.find(std::string(kind.typeName) + " 流水号:" + std::to_string(lost.result.traceNumber) + " "),
              std::string::npos)
        << words;
    EXPECT_TRUE(words.ends_with(kind.bookedWords())) << words;
    EXPECT_TRUE(nothingUnsettled());
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200);
}

TEST_P(ServiceSettlementTest, AppKilledAtTheBookingIsSettledByTheNextStartsSignIn) {
    const SettleKind kind = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    // The dying app asks the host nothing more.
    killWhileWaiting(readyService(kind.type, [](int32_t) { return nullptr; }), kind.type);
    ASSERT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked the service";
    const auto kept = pos::UnsettledServices::entries().value();
    ASSERT_EQ(kept.size(), 1u);

    const Report signIn = nextStartsSignIn();
    ASSERT_TRUE(signIn.success);
    const std::string words = signIn.result.resultDescription.value_or("");
    EXPECT_NE(words.find(std::string(kind.typeName) + " 流水号:" + std::to_string(kept[0].trace) + " "),
              std::string::npos)
        << words;
    EXPECT_TRUE(words.ends_with(kind.bookedWords())) << words;
    EXPECT_EQ(words.find(receiveErrorText()), std::string::npos);
    EXPECT_FALSE(signIn.result.outcomeUnknown) << "every service settled";
    EXPECT_TRUE(nothingUnsettled());
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "booked once";
    EXPECT_TRUE(requestsOfType(904).empty());
}

// A query answered about something else settles nothing: right after the lost answer the
// operator is told the outcome is unknown, the service stays kept, and the journal shows it
// booked.
TEST_P(ServiceSettlementTest, AQueryAnsweredAboutAnotherTradeRightAfterALostAnswerLeavesItUnknown) {
    const SettleKind kind = GetParam();
    for (const QueryForgery& forgery : kForgeries) {
        if (forgery.recordOnly && !carriesRecord(kind)) continue;
        SCOPED_TRACE(forgery.name);
        const int64_t before = host->journal().netDebit(kPayer);
        host->tradeService().addFault(kind.type, sim::MessageFault::Close);
        forgeQueryAnswers(kind, forgery);
        const Report lost = run(readyService(kind.type));

        EXPECT_FALSE(lost.success);
        EXPECT_EQ(lost.result.resultDescription, kind.unknownText);
        EXPECT_NE(lost.result.returnCode, "00");
        EXPECT_NE(lost.result.returnCode, kind.notFoundCode);
        EXPECT_TRUE(keptUnsettled(lost.result.traceNumber));
        EXPECT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked it";
    }
}

TEST_P(ServiceSettlementTest, AQueryAnsweredAboutAnotherTradeAtTheSignInLeavesItUnknown) {
    const SettleKind kind = GetParam();
    for (const QueryForgery& forgery : kForgeries) {
        if (forgery.recordOnly && !carriesRecord(kind)) continue;
        SCOPED_TRACE(forgery.name);
        platform::UserDefaults::standard().remove(pos::UnsettledServices::kDefaultsKey);
        const int64_t before = host->journal().netDebit(kPayer);
        killWhileWaiting(readyService(kind.type, [](int32_t) { return nullptr; }), kind.type);
        ASSERT_EQ(host->journal().netDebit(kPayer), before + 200) << "the host booked the service";
        const auto kept = pos::UnsettledServices::entries().value();
        ASSERT_EQ(kept.size(), 1u);

        forgeQueryAnswers(kind, forgery);
        const Report signIn = nextStartsSignIn();
        ASSERT_TRUE(signIn.success);
        const std::string words = signIn.result.resultDescription.value_or("");
        EXPECT_NE(words.find(std::string(kind.typeName) + " 流水号:" + std::to_string(kept[0].trace) + " " +
                             kind.unknownText),
                  std::string::npos)
            << words;
        EXPECT_EQ(signIn.result.returnCode, "00") << "the sign-in itself is told as it ended";
        EXPECT_TRUE(signIn.result.outcomeUnknown) << "a service left unknown marks the sign-in's words unknown";
        EXPECT_TRUE(keptUnsettled(kept[0].trace));
    }
}

// A service the host answered whole is settled by that answer: nothing is left to ask.
TEST_P(ServiceSettlementTest, AServiceAnsweredWholeKeepsNoNote) {
    const SettleKind kind = GetParam();
    const Report answered = run(readyService(kind.type));
    ASSERT_TRUE(answered.success) << answered.result.resultDescription.value_or("");
    EXPECT_TRUE(nothingUnsettled());
    EXPECT_TRUE(requestsOfType(kind.queryType).empty());
}

// The sign-in settles the services of the reader it signed in only: another reader's note
// (a service that phone may have had booked) is neither asked about nor dropped.
TEST_P(ServiceSettlementTest, TheSignInLeavesTheNotesOfAnotherReader) {
    const SettleKind kind = GetParam();
    const int64_t before = host->journal().netDebit(kPayer);
    killWhileWaiting(readyService(kind.type, [](int32_t) { return nullptr; }), kind.type);
    const auto own = pos::UnsettledServices::entries().value();
    ASSERT_EQ(own.size(), 1u);
    const pos::UnsettledServices::Entry another{"R8-ANOTHER-READER", own[0].trace + 1, own[0].date, kind.type, ""};
    ASSERT_TRUE(pos::UnsettledServices::keep(another));

    const Report signIn = nextStartsSignIn();
    ASSERT_TRUE(signIn.success);
    const std::string words = signIn.result.resultDescription.value_or("");
    EXPECT_NE(words.find("流水号:" + std::to_string(own[0].trace) + " "), std::string::npos) << words;
    EXPECT_EQ(words.find("流水号:" + std::to_string(another.trace) + " "), std::string::npos) << words;
    EXPECT_EQ(requestsOfType(kind.queryType).size(), 1u);
    EXPECT_EQ(pos::UnsettledServices::entries().value(), std::vector<pos::UnsettledServices::Entry>{another});
    EXPECT_EQ(host->journal().netDebit(kPayer), before + 200);
}

std::string settleKindName(const ::testing::TestParamInfo<SettleKind>& info) { return std::to_string(info.param.type); }

INSTANTIATE_TEST_SUITE_P(Kinds, ServiceSettlementTest, ::testing::ValuesIn(kSettleKinds), settleKindName);

class ServiceSettlementBoundTest : public service_test::ServiceSuite {
protected:
    Report signInSettling() {
        auto signIn = configured(Offline<pos::CheckInTrade>::make());
        pos::ServiceSettlement::settleAfterSignIn(signIn, offlineQuery);
        return run(signIn);
    }
};

// The kept services of a garbled or planted store: equal ones count once, one of a kind no query
// asks for goes with words, a sign-in asks for at most kSettledPerSignIn and says how many are
// left (the next sign-in asks for them), and the store is read and written only up to its bound.
TEST_F(ServiceSettlementBoundTest, SignInSettlesABoundedNumberOfKeptServicesAndSaysWhatIsLeft) {
    killWhileWaiting(readyService(914, [](int32_t) { return nullptr; }), 914);
    const auto real = pos::UnsettledServices::entries().value();
    ASSERT_EQ(real.size(), 1u);
    const auto note = [&](int trace, int type) {
        return platform::Json{{"terminal", real[0].terminal},
                              {"trace", trace},
                              {"date", real[0].date},
                              {"transType", type},
                              {"batch", real[0].batch}};
    };
    platform::Json planted = platform::Json::array({note(real[0].trace, 914), note(600, 1)});
    for (int copy = 0; copy < 3; ++copy) planted.push_back(note(700, 914));
    for (int trace = 800; trace < 812; ++trace) planted.push_back(note(trace, 914));
    platform::UserDefaults::standard().setValue(pos::UnsettledServices::kDefaultsKey, planted);

    const Report first = signInSettling();
    ASSERT_TRUE(first.success);
    const std::string words = first.result.resultDescription.value_or("");
    EXPECT_EQ(requestsOfType(915).size(), 9u) << "the real one, 700 once, 800 to 806";
    EXPECT_NE(words.find(std::string("流水号:600") + pos::ServiceSettlement::kUnknownKindDropped), std::string::npos)
        << words;
    EXPECT_TRUE(words.ends_with(std::string("\n另有5") + pos::ServiceSettlement::kLeftUnsettled)) << words;
    EXPECT_EQ(pos::UnsettledServices::entries().value().size(), 5u);

    const Report second = signInSettling();
    ASSERT_TRUE(second.success);
    EXPECT_EQ(requestsOfType(915).size(), 14u);
    EXPECT_EQ(second.result.resultDescription.value_or("").find(pos::ServiceSettlement::kLeftUnsettled),
              std::string::npos);
    EXPECT_TRUE(pos::UnsettledServices::entries().value().empty());

    platform::Json full = platform::Json::array();
    for (int trace = 1000; trace < 1150; ++trace) full.push_back(note(trace, 914));
    platform::UserDefaults::standard().setValue(pos::UnsettledServices::kDefaultsKey, full);
    const auto read = pos::UnsettledServices::read().value();
    EXPECT_EQ(read.entries.size(), pos::UnsettledServices::kMostKept);
    EXPECT_EQ(read.pastBound, 50u);
    EXPECT_FALSE(pos::UnsettledServices::keep({real[0].terminal, 2000, real[0].date, 914, ""}))
        << "no service leaves past the bound";
}

// Notes whose query the host never answers do not hold the line: each one asked without a verdict
// goes behind the others of its reader, so the next sign-in reaches the note after them.
TEST_F(ServiceSettlementBoundTest, NotesLeftUnknownGoBehindTheOthersOfTheirReader) {
    killWhileWaiting(readyService(914, [](int32_t) { return nullptr; }), 914);
    const auto real = pos::UnsettledServices::entries().value();
    ASSERT_EQ(real.size(), 1u);
    platform::UserDefaults::standard().remove(pos::UnsettledServices::kDefaultsKey);
    constexpr int kUnanswered = static_cast<int>(pos::ServiceSettlement::kSettledPerSignIn);
    constexpr int kFirst = 800;
    platform::Json planted = platform::Json::array();
    for (int trace = kFirst; trace <= kFirst + kUnanswered; ++trace)
        planted.push_back({{"terminal", real[0].terminal},
                           {"trace", trace},
                           {"date", real[0].date},
                           {"transType", 914},
                           {"batch", real[0].batch}});
    platform::UserDefaults::standard().setValue(pos::UnsettledServices::kDefaultsKey, planted);
    // The queries of the first notes are read and never answered.
    sim::PaymentHost* served = host.get();
    host->trade().setResponder([served](const platform::Bytes& request) {
        const auto json = requestJson(request);
        if (json.value("trans_type", 0) == 915 && json.value("old_trace", 0) < kFirst + kUnanswered)
            return sim::TlsServer::Answer{std::nullopt, true};
        return served->tradeService().respond(request);
    });
    const std::string last = "流水号:" + std::to_string(kFirst + kUnanswered) + " ";

    const Report first = signInSettling();
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.result.resultDescription.value_or("").find(last), std::string::npos);
    EXPECT_EQ(pos::UnsettledServices::entries().value().front().trace, kFirst + kUnanswered);

    const Report second = signInSettling();
    ASSERT_TRUE(second.success);
    EXPECT_NE(second.result.resultDescription.value_or("").find(last + "原交易不存在"), std::string::npos)
        << second.result.resultDescription.value_or("");
    const auto left = pos::UnsettledServices::entries().value();
    EXPECT_EQ(left.size(), static_cast<size_t>(kUnanswered));
    for (const auto& entry : left) EXPECT_LT(entry.trace, kFirst + kUnanswered);
}

}  // namespace
