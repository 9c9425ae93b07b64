#include "apps/pos/EmbeddedPeers.h"

#include "platform/ble/VirtualRadio.h"
#include "sim/host/PaymentHost.h"
#include "sim/member/MemberServer.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderCommandHandler.h"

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
                         (!choice.reader || startReader());
    if (!started) {
        stop();
        return false;
    }
    settings = pointed;
    return true;
}

bool EmbeddedPeers::startReader() {
    readerHandler_ = readerConfig_ ? std::make_shared<sim::ReaderCommandHandler>(*readerConfig_)
                                   : std::make_shared<sim::ReaderCommandHandler>();
    reader_ = sim::EmulatedReader::create();
    reader_->setHandler(readerHandler_);
    platform::VirtualRadio::shared()->addPeripheral(reader_);
    return true;
}

bool EmbeddedPeers::startPaymentHost(AppSettings& settings, std::string* error) {
    paymentHost_ = std::make_unique<sim::PaymentHost>();
    paymentHost_->serveMessages();
    if (!paymentHost_->start(0, 0)) return fail(error, "the payment host cannot listen on loopback");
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
    memberSystem_ = std::make_unique<sim::MemberServer>(options);
    if (!memberSystem_->start()) return fail(error, "the member system cannot start (its key or fixture is missing?)");
    settings.memberBaseURL = memberSystem_->baseURL();
    return true;
}

void EmbeddedPeers::stop() {
    if (reader_) {
        platform::VirtualRadio::shared()->removePeripheral(reader_->identifier());
        reader_.reset();
        readerHandler_.reset();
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
