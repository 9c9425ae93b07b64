#pragma once
// What the dispatch-queue socket tells its owner, on the owner's delegate queue; every
// operation is optional (empty by default).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"

namespace pos {

class DQSocket;

class DQSocketDelegate {
public:
    virtual ~DQSocketDelegate() = default;

    // The socket queue of an accepted connection; null lets the new socket make its own.
    virtual std::shared_ptr<platform::DispatchQueue> newSocketQueueForConnectionFromAddress(const platform::Bytes&,
                                                                                           DQSocket&) {
        return nullptr;
    }
    virtual void socketDidAcceptNewSocket(DQSocket&, const std::shared_ptr<DQSocket>&) {}
    virtual void socketDidConnectToHost(DQSocket&, const std::string&, uint16_t) {}
    virtual void socketDidReadData(DQSocket&, const platform::Bytes&, long) {}
    virtual void socketDidReadPartialDataOfLength(DQSocket&, uint64_t, long) {}
    // Seconds to extend a timed-out read or write by; 0 or less lets it time out.
    virtual double socketShouldTimeoutReadWithTag(DQSocket&, long, double, uint64_t) { return 0; }
    virtual void socketDidWriteDataWithTag(DQSocket&, long) {}
    virtual void socketDidWritePartialDataOfLength(DQSocket&, uint64_t, long) {}
    virtual double socketShouldTimeoutWriteWithTag(DQSocket&, long, double, uint64_t) { return 0; }
    virtual void socketDidCloseReadStream(DQSocket&) {}
    // A started socket closed; the error is absent for a requested close.
    virtual void socketDidDisconnectWithError(DQSocket&, const std::optional<platform::Error>&) {}
    virtual void socketDidSecure(DQSocket&) {}
};

}  // namespace pos
