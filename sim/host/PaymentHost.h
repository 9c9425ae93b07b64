#pragma once
// The emulated payment host: a trade port and a key-management port, each a TLS server
// whose message handling is plugged in by the caller (both echo until then).
#include <cstdint>

#include "sim/host/TlsServer.h"

namespace sim {

class PaymentHost {
public:
    static constexpr uint16_t kTradePort = 29100;
    static constexpr uint16_t kKeyManagementPort = 29110;

    PaymentHost() : trade_("payment host"), keyManagement_("key-management host") {}

    // Port 0 lets the system choose. False when either port cannot be opened.
    bool start(uint16_t tradePort = kTradePort, uint16_t keyManagementPort = kKeyManagementPort) {
        if (!trade_.start(tradePort)) return false;
        if (!keyManagement_.start(keyManagementPort)) {
            trade_.stop();
            return false;
        }
        return true;
    }
    void stop() {
        trade_.stop();
        keyManagement_.stop();
    }

    TlsServer& trade() { return trade_; }
    TlsServer& keyManagement() { return keyManagement_; }

private:
    TlsServer trade_;
    TlsServer keyManagement_;
};

}  // namespace sim
