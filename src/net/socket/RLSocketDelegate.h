#pragma once
// What the run-loop socket tells its owner; every operation is optional (empty by default).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"

namespace pos {

class RLSocket;

class RLSocketDelegate {
public:
    virtual ~RLSocketDelegate() = default;

    // A connection that had started is closing because of an error (absent when the peer
    // simply closed); the socket is still intact.
    virtual void onSocketWillDisconnectWithError(RLSocket&, const std::optional<platform::Error>&) {}
    virtual void onSocketDidDisconnect(RLSocket&) {}
    virtual void onSocketDidAcceptNewSocket(RLSocket&, const std::shared_ptr<RLSocket>&) {}
    // The run loop of an accepted socket; null means the listening socket's.
    virtual std::shared_ptr<platform::RunLoop> onSocketWantsRunLoopForNewSocket(RLSocket&, RLSocket&) { return nullptr; }
    // False cancels the connect with the cancel error.
    virtual bool onSocketWillConnect(RLSocket&) { return true; }
    virtual void onSocketDidConnectToHost(RLSocket&, const std::string&, uint16_t) {}
    virtual void onSocketDidReadData(RLSocket&, const platform::Bytes&, long) {}
    virtual void onSocketDidReadPartialDataOfLength(RLSocket&, uint64_t, long) {}
    virtual void onSocketDidWriteDataWithTag(RLSocket&, long) {}
    virtual void onSocketDidWritePartialDataOfLength(RLSocket&, uint64_t, long) {}
    // Seconds to extend a timed-out read or write by; 0 or less lets it time out.
    virtual double onSocketShouldTimeoutReadWithTag(RLSocket&, long, double, uint64_t) { return 0; }
    virtual double onSocketShouldTimeoutWriteWithTag(RLSocket&, long, double, uint64_t) { return 0; }
    virtual void onSocketDidSecure(RLSocket&) {}
};

}  // namespace pos
