#pragma once
// The test peers the program starts in its own process: the emulated card reader on the
// virtual radio, the payment host with its key-management host, and the member system, all
// on loopback ports the system chooses. start() points the settings at them.
#include <memory>
#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "sim/reader/ReaderCommandHandler.h"

namespace sim {
class EmulatedReader;
class MemberServer;
class PaymentHost;
}  // namespace sim

namespace pos {

class EmbeddedPeers {
public:
    // Which peers to start; a peer the settings point elsewhere for is left out.
    struct Choice {
        bool reader = true;
        bool paymentHost = true;
        bool memberSystem = true;
    };

    EmbeddedPeers();
    ~EmbeddedPeers();
    EmbeddedPeers(const EmbeddedPeers&) = delete;
    EmbeddedPeers& operator=(const EmbeddedPeers&) = delete;

    // Starts the chosen peers and writes their addresses into the settings. On failure stops
    // what it started, leaves the settings as they were and says why in *error.
    [[nodiscard]] bool start(AppSettings& settings, std::string* error);
    [[nodiscard]] bool start(AppSettings& settings, Choice choice, std::string* error);
    // The reader's set-up (keys, pads, printer) for the next start; the emulator's defaults
    // until set.
    void setReaderConfig(const sim::ReaderCommandHandler::Config& config) { readerConfig_ = config; }
    // Stops every peer started; the reader leaves the radio. Safe to call twice.
    void stop();

    // The running peers (null when not started), for tests and the desktop control strip.
    const std::shared_ptr<sim::EmulatedReader>& reader() const { return reader_; }
    const std::shared_ptr<sim::ReaderCommandHandler>& readerHandler() const { return readerHandler_; }
    sim::PaymentHost* paymentHost() const { return paymentHost_.get(); }
    sim::MemberServer* memberSystem() const { return memberSystem_.get(); }

private:
    bool startReader();
    bool startPaymentHost(AppSettings& settings, std::string* error);
    bool startMemberSystem(AppSettings& settings, std::string* error);

    std::optional<sim::ReaderCommandHandler::Config> readerConfig_;
    std::shared_ptr<sim::EmulatedReader> reader_;
    std::shared_ptr<sim::ReaderCommandHandler> readerHandler_;
    std::unique_ptr<sim::PaymentHost> paymentHost_;
    std::unique_ptr<sim::MemberServer> memberSystem_;
};

}  // namespace pos
