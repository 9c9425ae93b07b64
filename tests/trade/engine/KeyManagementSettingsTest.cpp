#include "core/HostSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "net/socket/VJKMSSocketClient.h"
#include "platform/foundation/RunLoop.h"
#include "sim/host/TlsServer.h"

namespace pos {
namespace {

using platform::Bytes;
using platform::RunLoop;

// Puts the settings back whatever the test did, so later tests in the binary see defaults.
struct SettingsRestorer {
    ~SettingsRestorer() { HostSettings::shared().reset(); }
};

TEST(KeyManagementSettingsTest, ClientWithoutAddressGoesWhereTheSettingsPoint) {
    SettingsRestorer restore;
    sim::TlsServer host("kms");
    host.setHandler([](const Bytes& request) { return std::optional<Bytes>(request); });
    ASSERT_TRUE(host.start(0));  // a port of the system's choosing, never the fixed default
    ASSERT_NE(host.port(), HostSettings::kDefaultKeyManagementPort);
    HostSettings::shared().setAddress("127.0.0.1");
    HostSettings::shared().setKeyManagementPort(host.port());

    auto client = std::make_shared<VJKMSSocketClient>();
    std::atomic<bool> answered{false};
    client->sendData(Bytes{1, 2, 3}, [&](const Bytes&) { answered = true; });
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return answered.load(); }, platform::seconds(10)));
    ASSERT_EQ(host.receivedRequests().size(), 1u);
    EXPECT_EQ(host.receivedRequests()[0], (Bytes{0, 0, 0, 0, 0, 0x30, 0x30, 1, 2, 3}));
}

}  // namespace
}  // namespace pos
