#pragma once
// A connected TCP stream pair (read half and write half) with optional TLS, delivering its
// events on the run loop it is scheduled on, which also watches the socket, or on a queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/SocketStreamTypes.h"
#include "platform/network/TLSSettings.h"

namespace platform {

class SocketStream {
public:
    using Client = std::function<void(StreamEvent)>;
    // read() result when nothing can be read now (the stream is still open).
    static constexpr long WouldBlock = -2;

    // A pair that resolves the host and connects when opened.
    static std::shared_ptr<SocketStream> createToHost(const std::string& host, uint16_t port);
    // A pair that connects to a socket address (SocketAddress form) when opened, bound
    // first to the interface address when one is given.
    static std::shared_ptr<SocketStream> createToAddress(const Bytes& address,
                                                         const std::optional<Bytes>& interfaceAddress);
    // A pair over a connected descriptor; closeNativeSocket says whether closing closes it.
    static std::shared_ptr<SocketStream> createWithNativeSocket(int fd, bool closeNativeSocket);

    ~SocketStream();  // closes
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Clients get the read half's events (open, has bytes, error, end) and the write half's
    // (open, can accept, error). A null client clears.
    void setReadClient(Client client);
    void setWriteClient(Client client);
    // Events are delivered on this loop's thread; none while unscheduled (they are kept).
    void scheduleInRunLoop(std::shared_ptr<RunLoop> loop);
    // Events are delivered as blocks on this queue instead (a serial queue keeps their order).
    void scheduleOnQueue(std::shared_ptr<DispatchQueue> queue);
    void unscheduleFromRunLoop();

    // Starts connecting (or, over a descriptor, reports open at once). False when the pair
    // was already opened or closed.
    bool open();
    void close();

    // Non-blocking: the count read, 0 at the end of the stream, -1 on error, WouldBlock.
    long read(uint8_t* buffer, size_t length);
    bool hasBytesAvailable() const;
    // Non-blocking: the count taken (0 when full), -1 on error.
    long write(const uint8_t* bytes, size_t length);
    bool canAcceptBytes() const;

    StreamStatus readStatus() const;
    StreamStatus writeStatus() const;
    std::optional<StreamError> error() const;

    // Starts TLS once the pair is open and the bytes written so far are sent. The handshake's
    // end shows as the next has-bytes or can-accept event; a failure as an SSL-domain error.
    // False when the pair is closed or TLS was already started.
    bool setTLSSettings(const TLSSettings& settings);
    // The same, where the caller has already taken bytes of the peer's handshake from the
    // stream: they are handed to the TLS layer before anything still unread.
    bool setTLSSettings(const TLSSettings& settings, const Bytes& alreadyReceived);
    bool isSecure() const;

    // The connected descriptor, -1 before the connection is up.
    int nativeSocket() const;

    struct State;

private:
    explicit SocketStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace platform
