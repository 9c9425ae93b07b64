#pragma once
// The process-wide message thread of the Bluetooth link: a run loop that hosts the exchange
// timers, kept alive by a long repeating timer; started on first use, never stopped.
#include <memory>

#include "platform/foundation/RunLoop.h"

namespace pos {

class LinkMessageThread {
public:
    static LinkMessageThread& shared();
    std::shared_ptr<platform::RunLoop> runLoop() const { return loop_; }

private:
    LinkMessageThread();
    void HandoutMessageThread();

    std::shared_ptr<platform::RunLoop> loop_;
};

}  // namespace pos
