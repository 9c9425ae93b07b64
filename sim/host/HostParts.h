#pragma once
// What the payment host's card-trade services share: the terminals, the journal, the cards,
// the test scripts, the signature store, and one lock under which a trade is checked and booked
// so that two connections never spend the same balance or void the same sale.
#include <mutex>

#include "sim/host/CardTable.h"
#include "sim/host/HostJournal.h"
#include "sim/host/ReplyScripts.h"
#include "sim/host/SignatureStore.h"
#include "sim/host/TerminalTable.h"

namespace sim {

struct HostParts {
    TerminalTable& terminals;
    HostJournal& journal;
    CardTable& cards;
    ReplyScripts& scripts;
    SignatureStore& signatures;
    std::mutex& booking;
};

}  // namespace sim
