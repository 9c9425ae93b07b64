#pragma once
// The fixture of the chain tests: a fresh emulated reader per test (by default one that cannot
// take signatures, so the phone prompts answer), its three work keys, a prompt answerer and a
// probe trade wired to both.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/StringUtil.h"
#include "platform/location/LocationSimulator.h"
#include "reader/command/ReaderManager.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderCrypto.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/ChainProbeTrade.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"

namespace trade_test {

inline platform::Bytes hexBytes(std::string_view text) {
    return pos::StringUtil::hexStr2NSData(text).value_or(platform::Bytes{});
}

// Lets whatever is already queued run, to see that nothing more happens.
inline void settle() {
    runUntil([] { return false; }, 1);
}

class ChainSuite : public EmulatedReaderSuite {
protected:
    using Handler = sim::ReaderCommandHandler;
    using Answerer = test::ScriptedPromptAnswerer;

    void SetUp() override {
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        Handler::Config config;
        config.capabilities &= static_cast<uint8_t>(~Handler::kSignatureBit);
        useReader(config);
        answerer = std::make_shared<Answerer>();
        answerer->receiptTelephone = "13800138000";
    }

    void useReader(Handler::Config config) {
        handler = std::make_shared<Handler>(std::move(config));
        peripheral->setHandler(handler);
    }

    std::shared_ptr<ChainProbeTrade> makeTrade(int32_t tradeType = 901) {
        auto trade = ChainProbeTrade::make();
        trade->tradeType = tradeType;
        trade->amount = "1.00";
        trade->transtype = "02";
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->signatureDelegate = answerer;
        trade->signatureConfirmDelegate = answerer;
        trade->receiptDelegate = answerer;
        trade->networkDelegate = answerer;
        trade->priterDelegate = answerer;
        return trade;
    }

    // A trade that talks to the reader without running the chain up to it.
    std::shared_ptr<ChainProbeTrade> makeTradeOnOpenReader(int32_t tradeType = 901) {
        openReader();
        auto trade = makeTrade(tradeType);
        trade->reader = pos::ReaderManager::sharedInstance();
        return trade;
    }

    // Opens the reader and loads the three work keys under its master key.
    void loadKeys() {
        openReader();
        const std::pair<Handler::KeyKind, std::string> keys[] = {
            {Handler::kMacKey, "11223344556677888877665544332211"},
            {Handler::kPinKey, "0123012301230123ABCDABCDABCDABCD"},
            {Handler::kTrackKey, "F0E1D2C3B4A59687F0E1D2C3B4A59687"}};
        for (const auto& [kind, clearHex] : keys) handler->loadWorkKey(kind, hexBytes(clearHex));
    }

    // Starts the trade with the card on the reader and waits for its report.
    void runWithCard(const std::shared_ptr<ChainProbeTrade>& trade, sim::ReaderCard card) {
        loadKeys();
        handler->presentCard(std::move(card));
        handler->typePin("123456");
        trade->start();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
        settle();
    }

    std::shared_ptr<Handler> handler;
    std::shared_ptr<Answerer> answerer;
};

}  // namespace trade_test
