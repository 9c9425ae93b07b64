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
#include "trade/services/PrivateTransferTrade.h"
#include "trade/services/PublicTransferTrade.h"
#include "trade/services/RepaymentTrade.h"
#include "trade/services/RequestCreditCardNO.h"
#include "trade/services/TransferRecordStore.h"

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
        form = std::make_shared<CardForm>();
        // No road holds the reader: a card read takes it as the forms' reads do.
        pos::GlobleData::sharedInstance()->setIsIDLE(true);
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

    // The terminal's reader date, as the trades send it as "pos_date".
    std::string lastPosDate(int transType) {
        const auto requests = requestsOfType(transType);
        return requests.empty() ? "" : requests.back().value("pos_date", "");
    }

    std::shared_ptr<CardForm> form;
};

}  // namespace service_test
