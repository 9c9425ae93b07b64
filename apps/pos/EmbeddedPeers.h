#pragma once
// The test peers the program starts in its own process: the emulated card reader on the
// virtual radio (with its download side), the payment host with its key-management host, the
// member system, the update server and the feedback service, all on loopback ports the
// system chooses. start() points the settings at them.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/AppSettings.h"
#include "sim/reader/ReaderCommandHandler.h"

namespace sim {
class EmulatedReader;
class FeedbackService;
class MemberServer;
class PaymentHost;
class ReaderDownloadHandler;
class UpdateServer;
}  // namespace sim

namespace pos {

class EmbeddedPeers {
public:
    // Which peers to start; a peer the settings point elsewhere for is left out.
    struct Choice {
        bool reader = true;
        bool paymentHost = true;
        bool memberSystem = true;
        bool updateServer = true;
        bool feedbackService = true;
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
    // The payment host's journal (its trades, and the member system's records and changed
    // passwords) for the next start: a file keeps them across starts, and the reader's
    // installed software versions beside it; empty keeps them in memory, as by default.
    void setJournalFile(std::string path) { journalFile_ = std::move(path); }
    // The journal file in the app's data folder; with `fresh` what an earlier start kept there
    // (the reader's versions too) is removed first.
    static std::string keptJournalFile(bool fresh);
    // Stops every peer started; the reader leaves the radio. Safe to call twice.
    void stop();

    // The running peers (null when not started), for tests and the desktop control strip.
    const std::shared_ptr<sim::EmulatedReader>& reader() const { return reader_; }
    const std::shared_ptr<sim::ReaderCommandHandler>& readerHandler() const { return readerHandler_; }
    sim::PaymentHost* paymentHost() const { return paymentHost_.get(); }
    sim::MemberServer* memberSystem() const { return memberSystem_.get(); }
    const std::shared_ptr<sim::ReaderDownloadHandler>& readerDownloads() const { return readerDownloads_; }
    sim::UpdateServer* updateServer() const { return updateServer_.get(); }
    sim::FeedbackService* feedbackService() const { return feedbackService_.get(); }

private:
    bool startReader();
    // The file beside the journal that keeps the reader's installed software versions.
    static std::filesystem::path readerVersionsFile(const std::filesystem::path& journal);
    static void keepReaderVersions(const sim::ReaderCommandHandler& reader, const std::filesystem::path& file);
    bool startPaymentHost(AppSettings& settings, std::string* error);
    bool startMemberSystem(AppSettings& settings, std::string* error);
    bool startUpdateServer(AppSettings& settings, std::string* error);
    bool startFeedbackService(AppSettings& settings, std::string* error);

    std::optional<sim::ReaderCommandHandler::Config> readerConfig_;
    std::string journalFile_;
    std::shared_ptr<sim::EmulatedReader> reader_;
    std::shared_ptr<sim::ReaderCommandHandler> readerHandler_;
    std::unique_ptr<sim::PaymentHost> paymentHost_;
    std::unique_ptr<sim::MemberServer> memberSystem_;
    std::shared_ptr<sim::ReaderDownloadHandler> readerDownloads_;
    std::unique_ptr<sim::UpdateServer> updateServer_;
    std::unique_ptr<sim::FeedbackService> feedbackService_;
};

}  // namespace pos
