#include "sim/host/PaymentHost.h"

#include "platform/foundation/Log.h"

namespace sim {

namespace {

// On whatever the host's debug lines do: a host that does not start says why.
const platform::Logger& paymentHostLog() {
    static const platform::Logger instance("sim.host");
    return instance;
}

}  // namespace

// A host that could not read what its journal keeps of the terminals would serve them as new
// terminals (traces from the start, no keys, so every request refused until a new sign-in):
// it does not serve at all.
bool PaymentHost::start(uint16_t tradePort, uint16_t keyManagementPort) {
    if (!restored_) {
        if (!tradeService_.restoreTerminals()) {
            paymentHostLog().log("payment host: cannot read the terminals kept in its journal; not started");
            return false;
        }
        restored_ = true;
    }
    if (!trade_.start(tradePort)) return false;
    if (!keyManagement_.start(keyManagementPort)) {
        trade_.stop();
        return false;
    }
    return true;
}

}  // namespace sim
