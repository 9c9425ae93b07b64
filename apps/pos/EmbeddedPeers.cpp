#include "apps/pos/EmbeddedPeers.h"

#include <filesystem>
#include <fstream>

#include "platform/ble/VirtualRadio.h"
#include "platform/foundation/Paths.h"
#include "sim/feedback/FeedbackService.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/JournalLedger.h"
#include "sim/member/MemberServer.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderDownloadHandler.h"
#include "sim/update/UpdateServer.h"

namespace pos {

namespace {

constexpr const char* kLoopback = "127.0.0.1";

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

EmbeddedPeers::EmbeddedPeers() = default;

EmbeddedPeers::~EmbeddedPeers() { stop(); }

bool EmbeddedPeers::start(AppSettings& settings, std::string* error) { return start(settings, Choice{}, error); }

bool EmbeddedPeers::start(AppSettings& settings, Choice choice, std::string* error) {
    AppSettings pointed = settings;
    const bool started = (!choice.paymentHost || startPaymentHost(pointed, error)) &&
                         (!choice.memberSystem || startMemberSystem(pointed, error)) &&
                         (!choice.updateServer || startUpdateServer(pointed, error)) &&
                         (!choice.feedbackService || startFeedbackService(pointed, error)) &&
                         (!choice.reader || startReader());
    if (!started) {
        stop();
        return false;
    }
    settings = pointed;
    return true;
}

// The versions file holds two lines: the user application's version, then the control
// program's; anything else leaves the set-up's own versions.
std::filesystem::path EmbeddedPeers::readerVersionsFile(const std::filesystem::path& journal) {
    return journal.parent_path() / "reader-software";
}

bool EmbeddedPeers::startReader() {
    auto config = readerConfig_.value_or(sim::ReaderCommandHandler::Config{});
    if (!journalFile_.empty()) {
        std::ifstream kept(readerVersionsFile(journalFile_));
        std::string user, control;
        if (std::getline(kept, user) && std::getline(kept, control) && !user.empty() && !control.empty()) {
            config.userSoftVer = user;
            config.ctrlSoftVer = control;
        }
    }
    readerHandler_ = std::make_shared<sim::ReaderCommandHandler>(config);
    // A card has one balance: the host started beside the reader books it.
    if (paymentHost_) readerHandler_->setCardBalanceHome(paymentHost_->cards().balanceHome());
    if (!journalFile_.empty()) {
        readerHandler_->setSoftwareInstalledHandler(
            [reader = std::weak_ptr<sim::ReaderCommandHandler>(readerHandler_), file = readerVersionsFile(journalFile_)] {
                if (auto kept = reader.lock()) keepReaderVersions(*kept, file);
            });
    }
    reader_ = sim::EmulatedReader::create();
    // The download side answers the firmware download and hands every other body on.
    readerDownloads_ = std::make_shared<sim::ReaderDownloadHandler>(readerHandler_);
    readerDownloads_->attach(reader_);
    reader_->setHandler(readerDownloads_);
    platform::VirtualRadio::shared()->addPeripheral(reader_);
    return true;
}

// Written whole to a new private file that then takes the old one's place, so a crash
// mid-write leaves the earlier versions.
void EmbeddedPeers::keepReaderVersions(const sim::ReaderCommandHandler& reader, const std::filesystem::path& file) {
    const auto [user, control] = reader.softwareVersions();
    // Not written, the file keeps the earlier versions, which the next start takes.
    static_cast<void>(platform::Paths::writePrivateFile(file, user + '\n' + control + '\n'));
}

// The peers' folder holds the test cards' full numbers and the terminal's keys in the journal
// and the signatures' pictures: like the app's own files, its owner's only (a folder an
// earlier release made wider is narrowed, and so is a versions file it left readable).
std::string EmbeddedPeers::keptJournalFile(bool fresh) {
    const std::filesystem::path folder = platform::Paths::library() / "Peers";
    const std::filesystem::path journal = folder / "journal.sqlite";
    if (fresh) {
        std::error_code ignored;
        for (const auto& kept : {journal, std::filesystem::path(journal.string() + "-journal"),
                                 sim::PaymentHost::signatureFolder(journal), readerVersionsFile(journal)})
            std::filesystem::remove_all(kept, ignored);
    }
    if (!platform::Paths::createPrivateDirectory(folder)) return "";
    std::error_code error;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, error);
    if (error) return "";
    const auto versions = readerVersionsFile(journal);
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(versions, error)))
        std::filesystem::permissions(versions, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace, error);
    return journal.string();
}

bool EmbeddedPeers::startPaymentHost(AppSettings& settings, std::string* error) {
    paymentHost_ = std::make_unique<sim::PaymentHost>(journalFile_.empty() ? ":memory:" : journalFile_);
    if (!paymentHost_->journal().isOpen()) return fail(error, "the payment host cannot open its journal " + journalFile_);
    paymentHost_->serveMessages();
    if (!paymentHost_->start(0, 0)) return fail(error, "the payment host cannot start (its journal unreadable, or no loopback port)");
    settings.tradeHost = kLoopback;
    settings.tradePort = paymentHost_->trade().port();
    settings.kmsHost = kLoopback;
    settings.kmsPort = paymentHost_->keyManagement().port();
    return true;
}

bool EmbeddedPeers::startMemberSystem(AppSettings& settings, std::string* error) {
    sim::MemberServer::Options options;
    options.host = kLoopback;
    options.port = 0;
    options.journalFile = journalFile_;
    memberSystem_ = std::make_unique<sim::MemberServer>(options);
    // One ledger: the member system lists what the payment host books, from its journal.
    if (paymentHost_) memberSystem_->setLedger(std::make_shared<sim::JournalLedger>(paymentHost_->journal()));
    if (!memberSystem_->start()) return fail(error, "the member system cannot start (its key or fixture is missing?)");
    settings.memberBaseURL = memberSystem_->baseURL();
    return true;
}

bool EmbeddedPeers::startUpdateServer(AppSettings& settings, std::string* error) {
    updateServer_ = std::make_unique<sim::UpdateServer>(sim::UpdateServer::defaultOptions());
    if (!updateServer_->start()) return fail(error, "the update server cannot start (its certificate is missing?)");
    settings.updateServerURL = updateServer_->documentURL();
    settings.updateAuthority.clear();
    return true;
}

bool EmbeddedPeers::startFeedbackService(AppSettings& settings, std::string* error) {
    feedbackService_ = std::make_unique<sim::FeedbackService>();
    if (!feedbackService_->start(kLoopback, 0)) return fail(error, "the feedback service cannot listen on loopback");
    settings.feedbackServerURL = feedbackService_->baseURL();
    return true;
}

void EmbeddedPeers::stop() {
    if (reader_) {
        platform::VirtualRadio::shared()->removePeripheral(reader_->identifier());
        reader_.reset();
        readerHandler_.reset();
        readerDownloads_.reset();
    }
    if (feedbackService_) {
        feedbackService_->stop();
        feedbackService_.reset();
    }
    if (updateServer_) {
        updateServer_->stop();
        updateServer_.reset();
    }
    if (memberSystem_) {
        memberSystem_->stop();
        memberSystem_.reset();
    }
    if (paymentHost_) {
        paymentHost_->stop();
        paymentHost_.reset();
    }
}

}  // namespace pos
