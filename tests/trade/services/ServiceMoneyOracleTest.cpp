// test-shards: 5
// The payment host's journal as the money oracle of the card-paid services (a laboratory
// payment and both taxi fares): whatever goes wrong after the request was sent, the reversal the
// result asks for leaves the card's net debit where it was, also when it runs only before the
// next trade; nothing is lost and nothing taken twice. A reversed laboratory payment pays no
// order.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/foundation/UserDefaults.h"
#include "sim/member/JournalLedger.h"
#include "tests/trade/engine/support/HeldRequest.h"
#include "tests/trade/services/support/LaboratoryOrder.h"
#include "tests/trade/services/support/ServiceSuite.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/BalanceTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/services/OrderNotifyTrade.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/RazazUdoTrade.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TexiTrade.h"

using sim::MessageFault;
using sim::ReaderCard;
using trade_test::AnswerWaitShortened;
using trade_test::Hooked;
using trade_test::Report;

namespace {

struct PaidService {
    int type;
    const char* businessCode;
};

const PaidService kLaboratory{927, "3400000011"};
const PaidService kPaidServices[] = {kLaboratory, {929, "5000000012"}, {934, "1500000012"}};

struct HostFault {
    const char* name;
    std::function<void(sim::PaymentHost&, int type)> arrange;
    // The host never answers: the test is of the answer time-out itself, so the trade's wait for
    // that answer alone runs on the shortened clock.
    bool silent = false;
};

const HostFault kAfterProcessing[] = {
    {"processed then closed", [](auto& h, int t) { h.tradeService().addFault(t, MessageFault::Close); }},
    {"processed then silent", [](auto& h, int t) { h.tradeService().addFault(t, MessageFault::Silence); }, true},
    {"bad MAC", [](auto& h, int t) { h.tradeService().addFault(t, MessageFault::BadMac); }},
    {"not JSON", [](auto& h, int t) { h.tradeService().addFault(t, MessageFault::NotJson); }},
    {"too short", [](auto& h, int t) { h.tradeService().addFault(t, MessageFault::TooShort); }},
    {"96", [](auto& h, int t) { h.tradeService().scripts().failNext(t, 1); }},
};

// Which host answer a silent host leaves unanswered: its wait alone is shortened.
enum class Unanswered { None, Payment, Notice };

class ServiceMoneyOracleTest : public service_test::ServiceSuite {
protected:
    // The service paid with the card (PIN typed), each trade as its screen configures it.
    Report pay(const PaidService& service, ReaderCard card = ReaderCard::stripe(),
               Unanswered unanswered = Unanswered::None) {
        before = host->journal().netDebit(kPayer);
        handler->presentCard(card);
        handler->typePin(kPin);
        const bool payment = unanswered == Unanswered::Payment;
        if (service.type == kLaboratory.type) {
            return payment ? payLaboratory<Hooked<AnswerWaitShortened<pos::RazazUdoTrade>>>(unanswered)
                           : payLaboratory<Hooked<pos::RazazUdoTrade>>(unanswered);
        }
        return payment ? payTaxi<Hooked<AnswerWaitShortened<pos::TexiTrade>>>(service)
                       : payTaxi<Hooked<pos::TexiTrade>>(service);
    }

    template <typename Trade>
    Report payLaboratory(Unanswered unanswered) {
        auto trade = configured(Trade::make());
        service_test::fillLaboratoryOrder(*trade);
        if (unanswered == Unanswered::Notice)
            trade->ordernotify = std::make_shared<AnswerWaitShortened<pos::OrderNotifyTrade>>();
        return run(trade);
    }

    template <typename Trade>
    Report payTaxi(const PaidService& service) {
        auto trade = configured(Trade::make());
        trade->tradeType = service.type;
        trade->businessCode = service.businessCode;
        trade->amount = "30.00";
        trade->addi_amount = "2.00";
        return run(trade);
    }

    // The reversal as the result screen starts it: old trace and old type of the result.
    Report reverse(const PaidService& service, const Report& failed) {
        auto trade = configured(Hooked<pos::AutoVOID>::make());
        trade->oldTrace = failed.result.traceNumber;
        trade->oldTransactionType = failed.result.transactionType;
        trade->businessCode = service.businessCode;
        return run(trade);
    }

    // The next host trade after an app restart: a balance query through the kept-reversal hook.
    Report nextTradeAfterRestart() {
        platform::UserDefaults::standard().reload();
        handler->presentCard(ReaderCard::stripe());
        handler->typePin(kPin);
        auto trade = configured(Hooked<pos::BalanceTrade>::make());
        trade->amount = "000000000000";
        trade->businessCode = "0000000001";
        return run(trade);
    }

    void expectUnchanged(const char* when) {
        EXPECT_EQ(host->journal().netDebit(kPayer), before) << when;
        EXPECT_TRUE(pos::PendingReversal::entries().value().empty()) << when;
    }

    // An outcome the app cannot be sure of: flagged for reversal, kept until one is taken.
    void expectOwedReversal(const Report& failed, const PaidService& service) {
        ASSERT_TRUE(failed.result.needVoid) << failed.result.returnCode.value_or("");
        EXPECT_EQ(failed.result.transactionType, service.type) << "the reversal names the service's own type";
        EXPECT_EQ(pos::PendingReversal::entries().value().size(), 1u);
    }

    // The old trace of the last reversal the host received; none when none came.
    std::optional<int64_t> lastReversedTrace() const {
        const auto reversals = requestsOfType(904);
        if (reversals.empty()) return std::nullopt;
        return reversals.back().value("old_trace", int64_t{0});
    }

    // The reversal undid what the laboratory payment did: the order it paid, if the notice got
    // as far as linking it, is unpaid again, and the ledger the queries read says so.
    void expectOrderUnpaid(const Report& failed) {
        const auto read = services().ledger().find(kHardwareSerial, {kLaboratory.type}, failed.result.traceNumber, "");
        ASSERT_FALSE(read.failed());
        const auto& row = *read;
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, sim::ServiceLedger::kStatusFailed);
        EXPECT_EQ(row->order, "");
    }

    int64_t before = 0;
};

// The indexes of a paid service in kPaidServices and of its fault in kAfterProcessing: each
// pair a case of its own, so that CTest's shards spread them.
using ServiceAndFault = std::tuple<size_t, size_t>;

class ServiceMoneyOracleFaultTest : public ServiceMoneyOracleTest,
                                    public ::testing::WithParamInterface<ServiceAndFault> {};

std::string serviceAndFaultName(const ::testing::TestParamInfo<ServiceAndFault>& info) {
    std::string name = std::to_string(kPaidServices[std::get<0>(info.param)].type) + "_";
    for (const char* c = kAfterProcessing[std::get<1>(info.param)].name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
}

TEST_P(ServiceMoneyOracleFaultTest, EveryFaultAfterSendingIsReversedToTheSameNetDebit) {
    const PaidService& service = kPaidServices[std::get<0>(GetParam())];
    const HostFault& fault = kAfterProcessing[std::get<1>(GetParam())];
    fault.arrange(*host, service.type);
    const Unanswered unanswered = fault.silent ? Unanswered::Payment : Unanswered::None;
    const Report failed = pay(service, ReaderCard::stripe(), unanswered);
    expectOwedReversal(failed, service);
    const Report reversal = reverse(service, failed);
    EXPECT_TRUE(reversal.success) << reversal.result.returnCode.value_or("");
    EXPECT_EQ(lastReversedTrace(), std::optional<int64_t>(failed.result.traceNumber));
    expectUnchanged("after the reversal");
}

INSTANTIATE_TEST_SUITE_P(Faults, ServiceMoneyOracleFaultTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kPaidServices)),
                                            ::testing::Range<size_t>(0, std::size(kAfterProcessing))),
                         serviceAndFaultName);

TEST_F(ServiceMoneyOracleTest, EveryFaultOfTheOrderNoticeReversesTheApprovedPayment) {
    std::vector<HostFault> faults(std::begin(kAfterProcessing), std::end(kAfterProcessing));
    faults.push_back({"answered 01", [](auto& h, int t) { h.tradeService().scripts().declineNext(t, "01"); }});
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SetUp();
        fault.arrange(*host, 926);
        const Unanswered unanswered = fault.silent ? Unanswered::Notice : Unanswered::None;
        const Report failed = pay(kLaboratory, ReaderCard::stripe(), unanswered);
        EXPECT_EQ(failed.result.returnCode, "FF30");
        expectOwedReversal(failed, kLaboratory);
        EXPECT_EQ(host->journal().netDebit(kPayer), before + 8800) << "the payment was booked";
        EXPECT_TRUE(reverse(kLaboratory, failed).success);
        expectUnchanged("after the reversal");
        expectOrderUnpaid(failed);
        TearDown();
    }
}

TEST_F(ServiceMoneyOracleTest, OrderNoticeArrivingAfterItsPaymentWasReversedPaysNoOrder) {
    // The notice is held on its way past the app's wait for its answer (that wait alone runs on
    // the shortened clock; the notice goes on only once the app has reversed the payment).
    trade_test::HeldRequest held(*host, 926);
    const Report failed = pay(kLaboratory, ReaderCard::stripe(), Unanswered::Notice);
    EXPECT_EQ(failed.result.returnCode, "FF30");
    expectOwedReversal(failed, kLaboratory);
    EXPECT_TRUE(reverse(kLaboratory, failed).success);
    expectUnchanged("after the reversal");
    const auto answered = [&] { return host->journal().messagesOfType(926, "out"); };
    ASSERT_TRUE(answered().empty());
    held.forward();
    ASSERT_TRUE(trade_test::runUntil([&] { return !answered().empty(); }, 900)) << "the late notice came";
    EXPECT_EQ(answered().back().returnCode, "25") << "a reversed payment pays no order";
    expectOrderUnpaid(failed);
    expectUnchanged("after the late notice");
}

TEST_F(ServiceMoneyOracleTest, ChipThatDeclinesAfterTheHostApprovedIsReversed) {
    for (const PaidService& service : kPaidServices) {
        SCOPED_TRACE(service.type);
        SetUp();
        handler->scriptChipDeclines();
        const Report failed = pay(service, ReaderCard::chip());
        EXPECT_EQ(failed.result.returnCode, "FF16");
        expectOwedReversal(failed, service);
        ASSERT_NE(host->journal().netDebit(kPayer), before) << "the host booked the payment";
        EXPECT_TRUE(reverse(service, failed).success);
        expectUnchanged("after the reversal");
        TearDown();
    }
}

TEST_F(ServiceMoneyOracleTest, FaultBeforeProcessingLeavesNothingAndTheReversalStillEndsCleanly) {
    for (const PaidService& service : kPaidServices) {
        SCOPED_TRACE(service.type);
        SetUp();
        host->trade().setScript(sim::HostScript::CloseOnRequest);
        const Report failed = pay(service);
        EXPECT_FALSE(failed.success);
        EXPECT_EQ(host->journal().netDebit(kPayer), before);
        host->trade().setScript(sim::HostScript::Normal);
        const Report reversal = reverse(service, failed);
        EXPECT_TRUE(reversal.success);
        EXPECT_EQ(reversal.result.returnCode, "25") << "the host knows no such trade";
        expectUnchanged("after the reversal");
        TearDown();
    }
}

TEST_F(ServiceMoneyOracleTest, AReversalNotYetTakenIsSentBeforeTheNextTrade) {
    // Either the app stopped before its result screen could reverse, or the host answered
    // "96" to every try of the reversal.
    for (const PaidService& service : kPaidServices) {
        for (bool reversalRefused : {false, true}) {
            SCOPED_TRACE(std::to_string(service.type) + (reversalRefused ? ", reversal refused" : ", app stopped"));
            SetUp();
            host->tradeService().addFault(service.type, MessageFault::Close);
            const Report failed = pay(service);
            expectOwedReversal(failed, service);
            ASSERT_NE(host->journal().netDebit(kPayer), before);
            if (reversalRefused) {
                host->tradeService().scripts().failNext(904, 4);
                const Report reversal = reverse(service, failed);
                EXPECT_FALSE(reversal.success);
                EXPECT_EQ(reversal.result.returnCode, "FF15");
                ASSERT_EQ(pos::PendingReversal::entries().value().size(), 1u);
            }
            const Report next = nextTradeAfterRestart();
            EXPECT_TRUE(next.success);
            EXPECT_EQ(next.result.transactionType, 905);
            EXPECT_EQ(requestsOfType(904).size(), reversalRefused ? 5u : 1u);
            EXPECT_EQ(lastReversedTrace(), std::optional<int64_t>(failed.result.traceNumber));
            expectUnchanged("after the next trade");
            TearDown();
        }
    }
}

// The reader's date, a day behind the host's, as its clock text (yyyyMMddhhmmss).
std::string readerClockADayBehind() {
    const std::time_t before = std::time(nullptr) - 24 * 60 * 60;
    std::tm parts{};
    localtime_r(&before, &parts);
    char text[24];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
    return text;
}

// A transfer the host booked, then its query from the records tab with what the member
// system's list shows of it (its date without dashes, its trace): found, so the operator does
// not pay again, whatever date the reader gave the transfer and however far the trace has run.
struct ListedTransfer {
    const char* name;
    bool readerDayBehind;
    int64_t traceBefore;  // the phone's trace before the transfer
};

void PrintTo(const ListedTransfer& listed, std::ostream* out) { *out << listed.name; }

class ServiceMoneyOracleListTest : public ServiceMoneyOracleTest,
                                   public ::testing::WithParamInterface<ListedTransfer> {};

TEST_P(ServiceMoneyOracleListTest, AQueryWithWhatTheListShowsFindsTheTransferChargedOnce) {
    const ListedTransfer& listed = GetParam();
    // The phone's traces come from its sign-in's block: the host hands one out from there.
    host->terminals().update(kHardwareSerial, [&](sim::Terminal& terminal) {
        terminal.trace = listed.traceBefore;
        terminal.tracesHandedOut = 0;
    });
    ASSERT_TRUE(run(configured(trade_test::Offline<pos::CheckInTrade>::make())).success);
    if (listed.readerDayBehind) {
        auto keys = handler;  // the new reader keeps the loaded work keys
        sim::ReaderCommandHandler::Config config;
        config.clock = readerClockADayBehind();
        useReader(config);
        for (auto kind : {sim::ReaderCommandHandler::kTrackKey, sim::ReaderCommandHandler::kPinKey,
                          sim::ReaderCommandHandler::kMacKey})
            handler->loadWorkKey(kind, *keys->workKey(kind));
    }
    auto transfer = privateTransfer("2.00");
    transfer->transferInCardNO = kPayee;
    const Report paid = transferBySwipe(transfer);
    ASSERT_TRUE(paid.success) << paid.result.returnCode.value_or("");
    ASSERT_EQ(host->journal().netDebit(kPayer), 200);

    const auto booked = host->journal().tradeByTrace(kHardwareSerial, paid.result.traceNumber);
    ASSERT_TRUE(booked);
    const auto service = host->journal().serviceRowOf(booked->id);
    ASSERT_FALSE(service.failed());
    ASSERT_TRUE(service->has_value());
    const auto row = sim::JournalLedger::rowOf(*booked, &**service);
    ASSERT_TRUE(row);
    std::string date = row->row.value("transDate", "");
    std::erase(date, '-');

    auto query = configured(trade_test::Offline<pos::SuperTransferQueryTrade>::make());
    query->oldTrace = static_cast<int32_t>(std::stoll(row->row.value("transNo", "0")));
    query->oldDate = date;
    query->businessCode = "0000000008";
    const Report asked = run(query);
    ASSERT_TRUE(asked.success);
    EXPECT_EQ(asked.result.returnCode, "00") << "found: the operator does not pay again";
    EXPECT_EQ(host->journal().netDebit(kPayer), 200) << "charged once";
}

INSTANTIATE_TEST_SUITE_P(Lists, ServiceMoneyOracleListTest,
                         ::testing::Values(ListedTransfer{"ReaderDayBehind", true, 40},
                                           ListedTransfer{"TracePastSixDigits", false, 1'000'004}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
