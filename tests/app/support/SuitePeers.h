#pragma once
// The embedded reader, payment host and member system one test suite shares: started before
// its first test on a shortened clock, with the payment host's address and ports and the
// member system's address pointed at them, and stopped after its last test.
#include <memory>
#include <string>

#include "app/AppSettings.h"
#include "apps/pos/EmbeddedPeers.h"

namespace pos::test {

class SuitePeers {
public:
    // Sets the clock's scale first, so that every peer runs on it, then starts the peers and
    // writes their addresses into `settings`. Null with the reason in *error when a peer
    // cannot start.
    static std::unique_ptr<EmbeddedPeers> start(AppSettings& settings, double timeScale, std::string* error);
    // Closes the reader link, stops and drops the peers, and puts the clock back to real time.
    static void stop(std::unique_ptr<EmbeddedPeers>& peers);
};

}  // namespace pos::test
