#include "ui/trade/TradeLaunch.h"

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "core/TradeError.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/PrintInfoTrade.h"
#include "trade/engine/ReaderHold.h"
#include "trade/engine/ReaderRoad.h"

namespace pos {

bool TradeLaunch::start(const std::shared_ptr<AbstractTrade>& trade, Callbacks callbacks, AbstractTrade::StartBlock onStart) {
    if (!trade) return false;
    // A trade that holds the reader from a read made for it starts on that hold.
    auto hold = trade->handOverReaderHold();
    if (!hold) hold = ReaderHold::take();
    if (!hold) return false;
    // The hold ends with the trade's first end callback, or with the trade should it end unheard.
    auto shared = std::make_shared<std::optional<ReaderHold>>(std::move(hold));
    slot_->trade = trade;
    configureHost(*trade);
    trade->onTradeStart = onStart ? std::move(onStart) : [] {};
    trade->onTradeProgress = std::move(callbacks.progress);
    trade->onTradeSuccess = ending(slot_, shared, std::move(callbacks.success));
    trade->onTradeFailed = ending(slot_, shared, std::move(callbacks.failed));
    if (const auto code = refusal(*trade)) {
        refuse(trade, *code);
        return true;
    }
    trade->start();
    return true;
}

// The sign-in itself, and a reprint, which only prints on the reader, need no sign-in.
bool TradeLaunch::needsSignIn(const AbstractTrade& trade) {
    return !dynamic_cast<const CheckInTrade*>(&trade) && !dynamic_cast<const PrintInfoTrade*>(&trade);
}

std::optional<std::string> TradeLaunch::refusal(const AbstractTrade& trade) {
    if (!needsSignIn(trade)) return std::nullopt;
    return signInRefusal();
}

std::optional<std::string> TradeLaunch::signInRefusal() { return ReaderRoad::signInRefusal(); }

TradeResult TradeLaunch::refusedResult(const AbstractTrade& trade, const std::string& code) {
    TradeResult result;
    result.transactionResult = 1;
    result.transactionType = trade.tradeType;
    result.returnCode = code;
    result.resultDescription = TradeError::getTradeErrorDesc(code);
    result.needVoid = false;
    return result;
}

// Ends the trade as a screen expects a failed one to end, so that every road shows why.
void TradeLaunch::refuse(const std::shared_ptr<AbstractTrade>& trade, const std::string& code) {
    platform::DispatchQueue::main()->async([trade, result = refusedResult(*trade, code)] {
        if (trade->onTradeFailed) trade->onTradeFailed(result);
    });
}

void TradeLaunch::configureHost(AbstractTrade& trade) {
    const auto& host = HostSettings::shared();
    trade.deviceInfo = GlobleData::sharedInstance()->deviceInfo();
    trade.ip = host.address();
    trade.port = host.tradePort();
    trade.certificate = platform::Bundle::main().dataForResource(kCertificateName, kCertificateType);
}

AbstractTrade::ResultBlock TradeLaunch::ending(std::weak_ptr<Slot> slot, SharedHold hold,
                                               AbstractTrade::ResultBlock block) {
    return [slot = std::move(slot), hold = std::move(hold), block = std::move(block)](const TradeResult& result) {
        hold->reset();
        std::shared_ptr<AbstractTrade> held;
        if (auto owner = slot.lock()) held = std::move(owner->trade);
        if (block) block(result);
        // This callback still runs inside the trade: it is let go only after it has returned.
        if (held) platform::DispatchQueue::main()->async([held = std::move(held)]() mutable { held.reset(); });
    };
}

}  // namespace pos
