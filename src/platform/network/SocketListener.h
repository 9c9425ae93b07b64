#pragma once
// A listening TCP socket that hands each accepted connection's descriptor to a handler on
// the run loop it is scheduled on (a poll thread of its own waits for connections).
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

class SocketListener {
public:
    using AcceptHandler = std::function<void(int fd)>;  // the handler owns the descriptor

    // Binds to the socket address (16-byte IPv4 or 28-byte IPv6 form, family in byte 1)
    // with address reuse, then listens. Null with a POSIX-domain error on failure.
    static std::shared_ptr<SocketListener> create(const Bytes& address, Error* error);

    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    void setAcceptHandler(AcceptHandler handler);
    void scheduleInRunLoop(std::shared_ptr<RunLoop> loop);
    // Accepted connections are handed over as blocks on this queue instead.
    void scheduleOnQueue(std::shared_ptr<DispatchQueue> queue);
    void start();
    void close();

    int nativeSocket() const;
    uint16_t port() const;
    Bytes localAddress() const;

    struct State;

private:
    explicit SocketListener(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace platform
