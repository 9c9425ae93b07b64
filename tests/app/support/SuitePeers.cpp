/*
 * Points the process-wide clock, host settings and member service at one set of peers for a whole
 * suite, and stop() puts the clock and timeouts back but leaves the addresses as they are.
 */
#include "SuitePeers.h"

#include "core/HostSettings.h"
#include "net/http/MemberSystemManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timeout.h"
#include "reader/command/ReaderManager.h"
#include "sim/member/MemberServer.h"

namespace pos::test {

std::unique_ptr<EmbeddedPeers> SuitePeers::start(AppSettings& settings, double timeScale, std::string* error) {
    platform::Clock::setTimeScale(timeScale);
    platform::Timeout::setRealTime(true);  // the peers' answers are not shortened
    auto peers = std::make_unique<EmbeddedPeers>();
    if (!peers->start(settings, error)) return nullptr;
    auto& host = HostSettings::shared();
    host.setAddress(settings.tradeHost);
    host.setTradePort(settings.tradePort);
    host.setKeyManagementPort(settings.kmsPort);
    MemberSystemManager::sharedInstance()->setServiceAddress("127.0.0.1", peers->memberSystem()->port());
    return peers;
}

void SuitePeers::stop(std::unique_ptr<EmbeddedPeers>& peers) {
    ReaderManager::sharedInstance()->KLA_CloseDevice();
    // `peers` may be null, as after a failed start; the clock and timeouts are restored all the
    // same, so stop() is due then too.
    if (peers) peers->stop();
    peers.reset();
    platform::Timeout::setRealTime(false);
    platform::Clock::setTimeScale(1);
}

}  // namespace pos::test
