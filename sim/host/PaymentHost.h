#pragma once
// The emulated payment host: a trade port and a key-management port, each a TLS server.
// Both echo until `serveMessages` plugs in the host's messages, which answer from one
// terminal table and book into one journal.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/host/HostJournal.h"
#include "sim/host/KeyManagementService.h"
#include "sim/host/TerminalTable.h"
#include "sim/host/TlsServer.h"
#include "sim/host/TradeService.h"

namespace sim {

class PaymentHost {
public:
    static constexpr uint16_t kTradePort = 29100;
    static constexpr uint16_t kKeyManagementPort = 29110;

    // The journal lives in memory, or in the named SQLite file (kept and extended); with a
    // file, signature images are kept as PNGs in the folder signatureFolder() names.
    explicit PaymentHost(const std::string& journalPath = ":memory:")
        : journal_(journalPath),
          keyManagementService_(terminals_, journal_),
          tradeService_(terminals_, journal_),
          trade_("payment host"),
          keyManagement_("key-management host") {
        if (journalPath != ":memory:" && !journalPath.empty()) tradeService_.signatures().setFolder(signatureFolder(journalPath));
    }
    ~PaymentHost() { stop(); }
    PaymentHost(const PaymentHost&) = delete;
    PaymentHost& operator=(const PaymentHost&) = delete;

    void serveMessages() {
        trade_.setResponder([this](const TlsServer::Bytes& request) { return tradeService_.respond(request); });
        // A key exchange's state belongs to its connection: a frame on another cannot spoil it.
        keyManagement_.setConnectionResponder([this] {
            auto exchange = std::make_shared<KeyManagementService::Exchange>();
            return [this, exchange](const TlsServer::Bytes& request) {
                return keyManagementService_.respond(request, *exchange);
            };
        });
    }

    // Called at the named points of a trade message (before, inside and after its booking,
    // before its reply goes out) with its trade type; a test host stops or dies there.
    void setPointHook(HostJournal::PointHook hook) {
        journal_.setPointHook(hook);
        tradeService_.setPointHook(std::move(hook));
    }

    // A host started again on its journal goes on with each terminal's trace, batch and keys,
    // taken from the journal at its first start. Port 0 lets the system choose. False (logged)
    // when the journal cannot be read for them, or either port cannot be opened.
    [[nodiscard]] bool start(uint16_t tradePort = kTradePort, uint16_t keyManagementPort = kKeyManagementPort);
    void stop() {
        trade_.stop();
        keyManagement_.stop();
    }

    // "<folder of the journal>/<journal name without extension>-signatures".
    static std::filesystem::path signatureFolder(const std::filesystem::path& journalPath) {
        return journalPath.parent_path() / (journalPath.stem().string() + "-signatures");
    }

    TlsServer& trade() { return trade_; }
    TlsServer& keyManagement() { return keyManagement_; }
    TerminalTable& terminals() { return terminals_; }
    HostJournal& journal() { return journal_; }
    CardTable& cards() { return tradeService_.cards(); }
    TradeService& tradeService() { return tradeService_; }
    KeyManagementService& keyManagementService() { return keyManagementService_; }

private:
    TerminalTable terminals_;
    HostJournal journal_;
    KeyManagementService keyManagementService_;
    TradeService tradeService_;
    TlsServer trade_;
    TlsServer keyManagement_;
    bool restored_ = false;
};

}  // namespace sim
