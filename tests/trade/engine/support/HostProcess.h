#pragma once
// The payment host as its own program on ports the system chooses, with its journal in a file,
// optionally told to kill itself at a named point of a trade (PAYMENT_HOST_DIE_AT).
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/trade/engine/support/PeerProgram.h"

namespace trade_test {

class HostProcess {
public:
    // `dieAt` is PAYMENT_HOST_DIE_AT ("" for none).
    HostProcess(const std::string& journal, const std::string& dieAt)
        : program_(PAYMENT_HOST_PROGRAM, {"--trade-port", "0", "--kms-port", "0", "--db", journal},
                   {"PAYMENT_HOST_DIE_AT=" + dieAt}) {
        // The first line: "payment host on 127.0.0.1:P, key-management host on 127.0.0.1:Q".
        unsigned trade = 0, kms = 0;
        if (std::sscanf(program_.firstLine().c_str(),
                        "payment host on 127.0.0.1:%u, key-management host on 127.0.0.1:%u", &trade, &kms) == 2) {
            tradePort_ = static_cast<uint16_t>(trade);
            kmsPort_ = static_cast<uint16_t>(kms);
        }
    }
    bool running() const { return program_.started() && tradePort_ != 0; }
    uint16_t tradePort() const { return tradePort_; }
    uint16_t keyManagementPort() const { return kmsPort_; }
    // Waits for the program to end; true when SIGKILL ended it.
    bool killed() { return program_.killed(); }

private:
    PeerProgram program_;
    uint16_t tradePort_ = 0;
    uint16_t kmsPort_ = 0;
};

}  // namespace trade_test
