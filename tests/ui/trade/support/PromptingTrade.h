#pragma once
// A trade that runs no chain: a test raises its prompts and ends it by hand, and it records
// every answer the screens give it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TradeResult.h"
#include "platform/foundation/DispatchQueue.h"
#include "trade/engine/AbstractTrade.h"

namespace test {

class PromptingTrade : public pos::AbstractTrade {
public:
    static std::shared_ptr<PromptingTrade> make() { return std::shared_ptr<PromptingTrade>(new PromptingTrade()); }

    int starts = 0;
    int cancels = 0;
    int confirmations = 0;
    std::vector<std::optional<std::string>> receipts;
    int paperReloaded = 0;
    int paperGivenUp = 0;

    void start() override { ++starts; }
    void cancel() override {
        ++cancels;
        end(failure(kCodeCancelled), true);
    }
    void didSignatureConfirm(const std::shared_ptr<platform::Image>&) override { ++confirmations; }
    void didReceiptSMS(const std::optional<std::string>& telephone) override { receipts.push_back(telephone); }
    void didPutPaper() override { ++paperReloaded; }
    void cancelPutPaper() override { ++paperGivenUp; }

    // Raises a prompt the way the chain does: on the main queue, to the delegate if it is there.
    void askConfirmation(std::shared_ptr<platform::Image> image) {
        auto self = std::static_pointer_cast<PromptingTrade>(shared_from_this());
        platform::DispatchQueue::main()->async([self, image] {
            if (auto screen = self->signatureConfirmDelegate.lock())
                screen->tradeRequestConfirmSignature(self, self, image);
        });
    }
    void askReceipt() {
        auto self = std::static_pointer_cast<PromptingTrade>(shared_from_this());
        platform::DispatchQueue::main()->async([self] {
            if (auto screen = self->receiptDelegate.lock()) screen->tradeRequestReceiptSMS(self, self);
        });
    }
    void willConnect(int32_t type) {
        auto self = std::static_pointer_cast<PromptingTrade>(shared_from_this());
        platform::DispatchQueue::main()->async([self, type] {
            if (auto screen = self->networkDelegate.lock()) screen->willConnectNetwork(type);
        });
    }
    void paperOut() {
        auto self = std::static_pointer_cast<PromptingTrade>(shared_from_this());
        platform::DispatchQueue::main()->async([self] {
            if (auto screen = self->priterDelegate.lock()) screen->tradeRequestPutPaper(self, self);
        });
    }
    // Ends the trade through its success or failure callback on the main queue.
    void end(pos::TradeResult result, bool failed) {
        auto self = std::static_pointer_cast<PromptingTrade>(shared_from_this());
        platform::DispatchQueue::main()->async([self, result, failed] {
            auto& block = failed ? self->onTradeFailed : self->onTradeSuccess;
            if (block) block(result);
        });
    }

    // Ends it the way a trade that only its screen owns does: nothing else keeps it alive
    // while its callback runs, so a screen that drops it inside the callback frees it there.
    void endOwnedByScreen(pos::TradeResult result) {
        std::weak_ptr<pos::AbstractTrade> weak = shared_from_this();
        platform::DispatchQueue::main()->async([weak, result] {
            pos::AbstractTrade* trade = weak.lock().get();
            if (trade && trade->onTradeSuccess) trade->onTradeSuccess(result);
        });
    }

    static pos::TradeResult failure(const std::string& code) {
        pos::TradeResult result;
        result.transactionResult = 1;
        result.returnCode = code;
        result.transactionTypeName = "消费";
        result.resultDescription = "交易失败[" + code + "]";
        return result;
    }
    static pos::TradeResult approval() {
        pos::TradeResult result;
        result.transactionResult = 0;
        result.returnCode = "00";
        result.transactionTypeName = "消费";
        result.resultDescription = "交易成功";
        return result;
    }

private:
    PromptingTrade() = default;
};

}  // namespace test
