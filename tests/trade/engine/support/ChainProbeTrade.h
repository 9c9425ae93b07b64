#pragma once
// A test-only trade over the base chain: it skips the member system, records how it ends and
// what the chain did with the connection, and can stop the chain after the receipt prompt so
// a test looks at the request the card and the signature produced.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/DispatchQueue.h"
#include "reader/command/ReaderManager.h"
#include "trade/engine/AbstractTrade.h"

namespace trade_test {

class ChainProbeTrade : public pos::AbstractTrade {
public:
    static std::shared_ptr<ChainProbeTrade> make() { return std::shared_ptr<ChainProbeTrade>(new ChainProbeTrade()); }

    // The chain completes once the receipt prompt is answered.
    bool stopAfterReceipt = true;
    // Card kinds the card wait accepts (the base chain's 3 takes no contactless card; a sale
    // adds 4).
    int32_t cardKinds = 3;
    // The completion record goes to `completions` instead of the reader.
    bool captureCompletion = false;

    // Reports ("complete", "failed FF16") and connection events ("disconnect") in order.
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    std::vector<std::string> reports() const {
        std::vector<std::string> found;
        for (const auto& e : events())
            if (e == "complete" || e.rfind("failed ", 0) == 0) found.push_back(e);
        return found;
    }
    bool ended() const { return !reports().empty(); }
    std::vector<pos::KLC_EMVTradeComplete> completions() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return completions_;
    }

    using AbstractTrade::acceptReply;
    using AbstractTrade::emvTradeInfo;
    using AbstractTrade::handOverIssuerData;
    using AbstractTrade::runPrintStep;
    using AbstractTrade::tradeCompleted;
    using AbstractTrade::tradeFailed;

    // An unconnected connection, as if the request had been handed to it; its own error
    // reports go nowhere.
    void sendOnIdleConnection() {
        connection = std::make_shared<pos::SSLSocketConnection>();
        AbstractTrade::send();
    }

    void waittingCard() override {
        waitedCardKinds = cardKinds;
        reader->KLA_WaitingCard(
            50, cardKinds, amountInCents(),
            guardedAnswer<int32_t>([](AbstractTrade& t, const int32_t& kind) { t.processWaitingCard(kind); }),
            readerFailed());
    }
    void processReceiptSMS(const std::optional<std::string>& telephone) override {
        AbstractTrade::processReceiptSMS(telephone);
        if (stopAfterReceipt) tradeCompleted();
    }
    // No host here: closing answers at once, as a connection that was already closed does.
    void disconnect() override {
        record("disconnect");
        auto self = shared_from_this();
        platform::DispatchQueue::main()->async([self] { self->onDisconnectSuccess(); });
    }
    void emvComplete(const pos::KLC_EMVTradeComplete& complete) override {
        if (!captureCompletion) {
            AbstractTrade::emvComplete(complete);
            return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        completions_.push_back(complete);
    }
    void processTradeComplete() override { record("complete"); }
    void processTradeFailed(const std::string& code) override { record("failed " + code); }

protected:
    void uploadLocation(const std::string&, const std::string&, std::function<void()> done) override {
        platform::DispatchQueue::main()->async(std::move(done));
    }

    ChainProbeTrade() = default;

private:
    void record(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(what);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<pos::KLC_EMVTradeComplete> completions_;
};

}  // namespace trade_test
