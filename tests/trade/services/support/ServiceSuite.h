#pragma once
// What the service trade tests share: the signed-in reader and host of the card trades, the
// transfer records file emptied, forms that record what the card reads tell them, and the
// service trades configured as their screens configure them.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "sim/host/ServiceTradeService.h"
#include "tests/trade/engine/support/SignedInHostSuite.h"
#include "trade/engine/ReaderHold.h"
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/PublicTransferTrade.h"
#include "trade/services/RepaymentQueryTrade.h"
#include "trade/services/RepaymentTrade.h"
#include "trade/services/RequestCreditCardNO.h"
#include "trade/services/ServiceSettlement.h"
#include "trade/services/SuperTransferQueryTrade.h"
#include "trade/services/TelephoneRecharge2Trade.h"
#include "trade/services/TelephoneRechargeQuery2Trade.h"
#include "trade/services/TelephoneRechargeQueryTrade.h"
#include "trade/services/TelephoneRechargeTrade.h"
#include "trade/services/TransferRecordStore.h"
#include "trade/services/UnsettledServices.h"

namespace service_test {

// A form that keeps every answer of a card read: "ok <number>" or "failed <text>".
class CardForm : public pos::RequestTransferInCardNO,
                 public pos::RequestTransferOutCardNO,
                 public pos::RequestCreditCardNO {
public:
    void faildRequestTransferInCardNO(const std::string& message) override { add("failed " + message); }
    void didRequestTransferInCardNO(const std::string& number) override { add("ok " + number); }
    void faildRequestTransferOutCardNO(const std::string& message) override { add("failed " + message); }
    void didRequestTransferOutCardNO(const std::string& number) override { add("ok " + number); }
    void faildRequestCreditCardNO(const std::string& message) override { add("failed " + message); }
    void didRequestCreditCardNO(const std::string& number) override { add("ok " + number); }

    size_t count() const {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }
    std::string at(size_t index) const {
        std::lock_guard lock(mutex_);
        return index < answers_.size() ? answers_[index] : "";
    }
    bool onMainThreadOnly() const { return mainOnly_; }

private:
    void add(const std::string& answer) {
        std::lock_guard lock(mutex_);
        if (!platform::RunLoop::isMainThread()) mainOnly_ = false;
        answers_.push_back(answer);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> answers_;
    bool mainOnly_ = true;
};

class ServiceSuite : public trade_test::SignedInHostSuite {
protected:
    static inline const std::string kPayer = "6222021234567890128";
    static inline const std::string kPayee = "6222021234567890151";
    static constexpr const char* kPin = "123456";

    void SetUp() override {
        SignedInHostSuite::SetUp();
        std::error_code ignored;
        std::filesystem::remove(pos::TransferRecordStore::databasePath(), ignored);
        platform::UserDefaults::standard().remove(pos::UnsettledServices::kDefaultsKey);
        form = std::make_shared<CardForm>();
        // No road holds the reader: a card read takes it as the forms' reads do.
        ASSERT_FALSE(pos::ReaderHold::isHeld()) << "an earlier test left the reader held";
    }

    // A trade configured as the screens configure it; a service trade is settled by the
    // status queries without the member system.
    template <typename Trade>
    std::shared_ptr<Trade> configured(std::shared_ptr<Trade> trade) {
        trade = SignedInHostSuite::configured(std::move(trade));
        if constexpr (requires(Trade& service) { service.settlementQueries; }) trade->settlementQueries = offlineQuery;
        return trade;
    }

    // The status queries without the member system.
    static std::shared_ptr<pos::BaseQueryTrade> offlineQuery(int32_t queryType) {
        switch (queryType) {
            case pos::SuperTransferQueryTrade::kTradeType:
                return trade_test::Offline<pos::SuperTransferQueryTrade>::make();
            case pos::RepaymentQueryTrade::kTradeType: return trade_test::Offline<pos::RepaymentQueryTrade>::make();
            case pos::TelephoneRechargeQueryTrade::kTradeType:
                return trade_test::Offline<pos::TelephoneRechargeQueryTrade>::make();
            case pos::TelephoneRechargeQuery2Trade::kTradeType:
                return trade_test::Offline<pos::TelephoneRechargeQuery2Trade>::make();
            default: return nullptr;
        }
    }

    sim::ServiceTradeService& services() { return host->tradeService().services(); }

    // Runs one card read and returns the form's answer to it.
    std::string cardRead(const std::function<void()>& read) {
        const size_t before = form->count();
        read();
        EXPECT_TRUE(trade_test::runUntil([&] { return form->count() > before; }, 300)) << "no answer to the read";
        return form->at(before);
    }

    std::shared_ptr<pos::PrivateTransferTrade> privateTransfer(const std::string& yuan) {
        return filled(configured(trade_test::Offline<pos::PrivateTransferTrade>::make()), yuan);
    }
    std::shared_ptr<pos::PublicTransferTrade> publicTransfer(const std::string& yuan) {
        return filled(configured(trade_test::Offline<pos::PublicTransferTrade>::make()), yuan);
    }

    template <typename Transfer>
    std::shared_ptr<Transfer> filled(std::shared_ptr<Transfer> trade, const std::string& yuan) {
        trade->amount = yuan;
        trade->businessCode = "0000000008";
        trade->requestTransferInCardNODelegate = form;
        trade->requestTransferOutCardNODelegate = form;
        trade->transferOutHolderName = "张三";
        trade->transferOutHolderID = "110101199003070011";
        trade->transferOutHolderTelephone = "13800138000";
        return trade;
    }

    // A transfer of `yuan` from the normal card swiped, its payee read or typed before.
    trade_test::Report transferBySwipe(const std::shared_ptr<pos::PrivateTransferTrade>& trade) {
        handler->presentCard(sim::ReaderCard::stripe());
        EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
        handler->typePin(kPin);
        return run(trade);
    }

    std::shared_ptr<pos::RepaymentTrade> repayment(const std::string& yuan, const std::string& creditCard) {
        auto trade = configured(trade_test::Offline<pos::RepaymentTrade>::make());
        trade->amount = yuan;
        trade->businessCode = "0000000005";
        trade->creditPan = creditCard;
        trade->requestCreditCardNODelegate = form;
        return trade;
    }

    // The service trade of that type (916, 918 top-ups, 914, 923 transfers, 911 repayment) for
    // 2 yuan from the normal card, its cards read and PIN typed as far as its start needs,
    // settled by the queries `queries` makes.
    std::shared_ptr<pos::AbstractTrade> readyService(int type,
                                                     pos::ServiceSettlement::QueryFactory queries = offlineQuery) {
        handler->presentCard(sim::ReaderCard::stripe());
        if (type == pos::TelephoneRechargeTrade::kTradeType || type == pos::TelephoneRecharge2Trade::kTradeType) {
            handler->typePin(kPin);
            std::shared_ptr<pos::TelephoneRechargeTrade> trade;
            if (type == pos::TelephoneRechargeTrade::kTradeType) {
                trade = configured(trade_test::Offline<pos::TelephoneRechargeTrade>::make());
            } else {
                trade = configured(trade_test::Offline<pos::TelephoneRecharge2Trade>::make());
            }
            trade->amount = "2";
            trade->telephoneNO = "13800138000";
            trade->settlementQueries = std::move(queries);
            return trade;
        }
        if (type == pos::RepaymentTrade::kTradeType) {
            handler->typePin(kPin);
            auto trade = repayment("2.00", "4392260012345678");
            trade->settlementQueries = std::move(queries);
            return trade;
        }
        std::shared_ptr<pos::PrivateTransferTrade> trade =
            type == pos::PrivateTransferTrade::kTradeType ? privateTransfer("2.00") : publicTransfer("2.00");
        trade->settlementQueries = std::move(queries);
        trade->transferInCardNO = kPayee;
        EXPECT_EQ(cardRead([&] { trade->requestTransferOutCard(); }), "ok " + kPayer);
        handler->typePin(kPin);
        return trade;
    }

    // The terminal's reader date, as the trades send it as "pos_date".
    std::string lastPosDate(int transType) {
        const auto requests = requestsOfType(transType);
        return requests.empty() ? "" : requests.back().value("pos_date", "");
    }

    std::shared_ptr<CardForm> form;
};

}  // namespace service_test
