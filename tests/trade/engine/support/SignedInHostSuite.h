#pragma once
// What the after-sale trade tests share: the emulated reader signed in to the payment host on
// loopback TLS (work keys loaded, trace and batch stored), trades configured as a screen
// configures them, and each trade run to its one report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/GlobleData.h"
#include "core/HostSettings.h"
#include "net/socket/SSLSocketConnection.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "tests/trade/engine/support/AnswerWaitShortened.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Timeout.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationSimulator.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "tests/support/ScriptedPromptAnswerer.h"
#include "tests/trade/engine/support/EmulatedReaderSuite.h"
#include "tests/trade/engine/support/Offline.h"
#include "tests/trade/engine/support/ReportLog.h"
#include "trade/engine/AbstractTrade.h"
#include "trade/engine/AutoVOID.h"
#include "trade/engine/CheckInTrade.h"
#include "trade/engine/ConsumeTrade.h"
#include "trade/engine/PendingReversal.h"
#include "trade/engine/ReaderRoad.h"

namespace trade_test {

// A trade whose start runs the kept-reversal hook first, as a host trade's start does.
template <typename Trade>
class Hooked : public Offline<Trade> {
public:
    static std::shared_ptr<Hooked> make() { return std::shared_ptr<Hooked>(new Hooked()); }
    void start() override {
        if (pos::PendingReversal::sendIfAny(this->shared_from_this())) return;
        Offline<Trade>::start();
    }
};

class SignedInHostSuite : public EmulatedReaderSuite {
protected:
    static constexpr const char* kHardwareSerial = "HW0000000001";

    void SetUp() override {
        platform::Timeout::setRealTime(true);  // an earlier test may have shortened them
        platform::LocationSimulator::shared().reset();
        platform::LocationSimulator::shared().setPosition(31.2304, 121.4737);
        useReader(sim::ReaderCommandHandler::Config{});
        host = std::make_unique<sim::PaymentHost>();
        handler->setCardBalanceHome(host->cards().balanceHome());
        host->serveMessages();
        ASSERT_TRUE(host->start(0, 0));
        pos::HostSettings::shared().setAddress("127.0.0.1");
        pos::HostSettings::shared().setKeyManagementPort(host->keyManagement().port());
        auto& defaults = platform::UserDefaults::standard();
        for (const char* key : {"traceNO", "oldTraceNO", "batchNO", "merchant_id", "terminal_id", "merchant_name",
                                pos::PendingReversal::kDefaultsKey})
            defaults.remove(key);
        pos::GlobleData::sharedInstance()->setPrintCount(1);
        pos::PendingReversal::setReversalFactory([] { return Offline<pos::AutoVOID>::make(); });
        screen = std::make_shared<test::ScriptedPromptAnswerer>();
        const Report signIn = run(configured(Offline<pos::CheckInTrade>::make()));
        ASSERT_TRUE(signIn.success) << "sign-in: " << signIn.result.returnCode.value_or("-") << " "
                                    << signIn.result.resultDescription.value_or("");
    }

    void TearDown() override {
        pos::PendingReversal::setReversalFactory(nullptr);
        host.reset();
    }

    void useReader(sim::ReaderCommandHandler::Config config) {
        handler = std::make_shared<sim::ReaderCommandHandler>(std::move(config));
        if (host) handler->setCardBalanceHome(host->cards().balanceHome());
        peripheral->setHandler(handler);
    }

    // Host, reader, callbacks and prompt delegates as the screens set them.
    template <typename Trade>
    std::shared_ptr<Trade> configured(std::shared_ptr<Trade> trade) {
        trade->ip = "127.0.0.1";
        trade->port = host->trade().port();
        trade->certificate = platform::Bundle::main().dataForResource("test_product_prefix_kms", "der");
        trade->deviceInfo = pos::RDeviceInfo("R8-EMU-0001", peripheral->identifier().toString(), 1);
        trade->onTradeSuccess = [this](const pos::TradeResult& r) { reports_.add(true, r); };
        trade->onTradeFailed = [this](const pos::TradeResult& r) { reports_.add(false, r); };
        trade->signatureDelegate = screen;
        trade->signatureConfirmDelegate = screen;
        trade->receiptDelegate = screen;
        trade->networkDelegate = screen;
        trade->priterDelegate = screen;
        return trade;
    }

    // Starts the trade and waits for its report; checks that no second report follows. A trade
    // that holds the reader from a read made for it (a chip payer card) hands the hold over and
    // gets it back at its end, as the screens' launch does.
    Report run(const std::shared_ptr<pos::AbstractTrade>& trade) {
        const size_t before = reports_.count();
        auto heldReader = trade->handOverReaderHold();
        trade->start();
        EXPECT_TRUE(runUntil([&] { return reports_.count() > before; }, 900)) << "no report";
        runUntil([] { return false; }, 1);
        EXPECT_EQ(reports_.count(), before + 1) << "one report per trade";
        heldReader.reset();
        return reports_.at(before);
    }

    // The JSON of every request of that type the host received, in order.
    std::vector<platform::Json> requestsOfType(int transType) const {
        std::vector<platform::Json> found;
        for (const auto& body : host->trade().receivedRequests()) {
            if (body.size() < 8) continue;
            const platform::Bytes text(body.begin(), body.end() - 8);
            const auto json =
                platform::Json::parse(platform::TextEncoding::fromGB18030(text).value_or(""), nullptr, false);
            if (json.is_object() && json.value("trans_type", 0) == transType) found.push_back(json);
        }
        return found;
    }

    // Replies to requests of that type pass through `edit` (the reply text as bytes, before its
    // MAC), and go out with the MAC of the edited text.
    void editReplies(int transType, std::function<void(platform::Bytes& text)> edit) {
        sim::PaymentHost* served = host.get();
        host->trade().setResponder([served, transType, edit](const platform::Bytes& request) {
            auto answer = served->tradeService().respond(request);
            if (!answer.body || answer.body->size() < 8 || request.size() < 8) return answer;
            const platform::Bytes requestText(request.begin(), request.end() - 8);
            const auto fields =
                platform::Json::parse(platform::TextEncoding::fromGB18030(requestText).value_or(""), nullptr, false);
            if (!fields.is_object() || fields.value("trans_type", 0) != transType) return answer;
            platform::Bytes text(answer.body->begin(), answer.body->end() - 8);
            edit(text);
            const auto terminal = served->terminals().byHardwareSerial(fields.value("psam_no", ""));
            const auto mac = sim::HostCrypto::messageMac(*terminal->macKey, text, std::nullopt);
            text.insert(text.end(), mac->begin(), mac->end());
            answer.body = text;
            return answer;
        });
    }

    // Takes `"key":"value"` (and its comma) out of a compact JSON reply text.
    static void removeTextKey(platform::Bytes& text, const std::string& key) {
        const std::string head = "\"" + key + "\":\"";
        const auto start = std::search(text.begin(), text.end(), head.begin(), head.end());
        if (start == text.end()) return;
        auto end = std::find(start + static_cast<long>(head.size()), text.end(), '"') + 1;
        if (end != text.end() && *end == ',') {
            ++end;
            text.erase(start, end);
        } else if (start != text.begin() && *(start - 1) == ',') {
            text.erase(start - 1, end);
        } else {
            text.erase(start, end);
        }
    }

    // An approved sale of `yuan` on the card, as the amount keypad starts it.
    Report sale(sim::ReaderCard card, const std::string& yuan) {
        handler->presentCard(card);
        handler->typePin("123456");
        auto trade = configured(Offline<pos::ConsumeTrade>::make());
        trade->amount = yuan;
        trade->businessCode = "0000000001";
        return run(trade);
    }

    // The host's record of this terminal's trade with that trace number.
    std::optional<sim::HostJournal::Trade> hostTrade(int64_t trace) const {
        return host->journal().tradeByTrace(kHardwareSerial, trace);
    }

    // The app dies while the trade waits for the host's answer, after the host has booked it:
    // what is on disk at that moment is all the next start has.
    void killWhileWaiting(const std::shared_ptr<pos::AbstractTrade>& trade, int type) {
        host->tradeService().addFault(type, sim::MessageFault::Silence);
        const size_t movementsBefore = host->journal().movements().size();
        trade->start();
        ASSERT_TRUE(runUntil([&] { return host->journal().movements().size() > movementsBefore; }, 900))
            << "the host booked the trade";
        auto& defaults = platform::UserDefaults::standard();
        const std::string fileOnDisk = readWhole(defaults.file());
        const std::string journalOnDisk = readWhole(defaults.journalFile());
        // Whatever the dying process would still have done is lost with it.
        trade->onTradeSuccess = nullptr;
        trade->onTradeFailed = nullptr;
        trade->cancel();
        // The system closes a dead process's sockets.
        if (trade->connection) trade->connection->disconnect();
        runUntil([] { return false; }, 1);
        std::ofstream(defaults.file(), std::ios::binary | std::ios::trunc) << fileOnDisk;
        std::ofstream(defaults.journalFile(), std::ios::binary | std::ios::trunc) << journalOnDisk;
        defaults.reload();
    }

    // The reader commands with that instruction byte.
    size_t readerCommands(uint8_t ins) const { return handler->commandsOf(ins).size(); }

    std::shared_ptr<sim::ReaderCommandHandler> handler;
    std::unique_ptr<sim::PaymentHost> host;
    std::shared_ptr<test::ScriptedPromptAnswerer> screen;

private:
    static std::string readWhole(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    ReportLog reports_;
};

}  // namespace trade_test
