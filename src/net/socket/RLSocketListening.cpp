// The run-loop socket as a general socket: listening and accepting, run-loop and mode
// changes, and its description.
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>

#include "net/socket/RLSocket.h"
#include "net/socket/SocketLog.h"
#include "platform/network/SocketAddress.h"

namespace pos {

using platform::Bytes;
using platform::Error;
using platform::SocketAddress;

namespace {

// The listening addresses of an interface: any, loopback, or what the resolver gives.
bool interfaceAddresses(const std::string& interface, uint16_t port, Bytes& address4, Bytes& address6, Error* error) {
    // An empty name is what acceptOnPort passes; it stands for the wildcard address of both
    // families.
    if (interface.empty()) {
        address4 = SocketAddress::ipv4("0.0.0.0", port);
        address6 = SocketAddress::ipv6("::", port);
        return true;
    }
    // These two names are answered without the resolver, so both families are offered whatever the
    // host's name configuration says.
    if (interface == "localhost" || interface == "loopback") {
        address4 = SocketAddress::ipv4("127.0.0.1", port);
        address6 = SocketAddress::ipv6("::1", port);
        return true;
    }
    // AF_UNSPEC asks for both families in one lookup; the stream type and TCP keep an address from
    // coming back once per socket type.
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    // Eight bytes are enough: the longest port, 65535, takes five digits and the terminating zero.
    char portText[8];
    std::snprintf(portText, sizeof portText, "%hu", port);
    int status = ::getaddrinfo(interface.c_str(), portText, &hints, &results);
    if (status != 0) {
        // The resolver's status is not an errno value, so it gets its own error domain and its
        // text comes from gai_strerror.
        if (error) *error = {"kCFStreamErrorDomainNetDB", status, gai_strerror(status), {}};
        return false;
    }
    // The first address of each family wins, because a filled one is no longer empty. This relies
    // on the caller passing both in empty.
    for (addrinfo* r = results; r; r = r->ai_next) {
        if (r->ai_family == AF_INET && address4.empty()) address4 = SocketAddress::fromSockaddr(r->ai_addr);
        if (r->ai_family == AF_INET6 && address6.empty()) address6 = SocketAddress::fromSockaddr(r->ai_addr);
    }
    freeaddrinfo(results);
    return true;
}

// A machine without IPv6 cannot bind its addresses; that family is then left out.
bool familyUnavailable(const Error& error) {
    return error.code == EAFNOSUPPORT || error.code == EADDRNOTAVAIL || error.code == EPROTONOSUPPORT;
}

// Stops a timer on the loop being left and gives its fire date, to set again on the new loop.
std::optional<platform::TimePoint> detachTimer(std::shared_ptr<platform::Timer>& timer) {
    // No value means there is nothing to set again: no timer was running, or it is no longer
    // valid.
    if (!timer || !timer->isValid()) return std::nullopt;
    auto fireDate = timer->fireDate();
    timer->invalidate();
    timer.reset();
    return fireDate;
}

std::shared_ptr<platform::Timer> timerAt(platform::TimePoint fireDate, const std::shared_ptr<platform::RunLoop>& loop,
                                         platform::Timer::Block block) {
    // The zero interval is only a placeholder. The real fire date must be set before the timer
    // goes on the loop, or the loop could act on the placeholder.
    auto timer = platform::Timer::create(std::chrono::nanoseconds(0), false, std::move(block));
    timer->setFireDate(fireDate);
    loop->addTimer(timer);
    return timer;
}

const char* statusWord(platform::StreamStatus status) {
    using platform::StreamStatus;
    switch (status) {
    case StreamStatus::NotOpen: return "not open";
    case StreamStatus::Opening: return "opening";
    case StreamStatus::Open: return "open";
    case StreamStatus::Reading: return "reading";
    case StreamStatus::Writing: return "writing";
    case StreamStatus::AtEnd: return "at end";
    case StreamStatus::Closed: return "closed";
    case StreamStatus::Error: return "has error";
    }
    // Reached for a value that none of the cases names.
    return "";
}

}  // namespace

// ---------------------------------------------------------------- listening

bool RLSocket::acceptOnPort(uint16_t port, Error* error) { return acceptOnInterface("", port, error); }

// Creates the listeners of both families before starting either, so a failure on one family never
// leaves the other accepting. Success needs the IPv4 listener whenever there is an IPv4 address;
// IPv6 may be missing if the machine lacks it.
bool RLSocket::acceptOnInterface(const std::string& interface, uint16_t port, Error* error) {
    checkCanConnect("accept");
    // Reads and writes left from earlier use are dropped here, without a word to the delegate.
    emptyQueues();
    Bytes address4, address6;
    if (!interfaceAddresses(interface, port, address4, address6, error)) return false;
    Error failure;
    std::shared_ptr<platform::SocketListener> listener4, listener6;
    if (!address4.empty() && !(listener4 = platform::SocketListener::create(address4, &failure))) {
        if (error) *error = failure;
        return false;
    }
    if (!address6.empty()) {
        // With port 0 the system picks the port, and both families must share it: if IPv4 was
        // given 50123, IPv6 is bound to 50123 too instead of getting a number of its own.
        if (port == 0 && listener4) address6 = SocketAddress::withPort(address6, listener4->port());
        listener6 = platform::SocketListener::create(address6, &failure);
        // An IPv6 failure is forgiven only when IPv4 is already listening and the cause is the
        // missing family. Another cause, such as a port in use, closes the IPv4 listener and fails
        // the whole call.
        if (!listener6 && !(listener4 && familyUnavailable(failure))) {
            if (listener4) listener4->close();
            if (error) *error = failure;
            return false;
        }
    }
    // Accepting is tied to the calling thread's run loop, so call this on the thread that is to
    // serve the connections.
    theRunLoop = platform::RunLoop::current();
    // The socket keeps its listeners, and they keep these handlers; a strong pointer here would be
    // a cycle that holds the socket alive for good.
    std::weak_ptr<RLSocket> weak = weak_from_this();
    for (auto* listener : {&listener4, &listener6}) {
        if (!*listener) continue;
        (*listener)->setAcceptHandler([weak](int fd) {
            // If the socket is gone, no one else will take the descriptor, so it is closed here
            // rather than leaked.
            if (auto self = weak.lock()) self->acceptConnection(fd);
            else ::close(fd);
        });
        (*listener)->scheduleInRunLoop(theRunLoop);
        (*listener)->start();
    }
    theSocket4 = listener4;
    theSocket6 = listener6;
    theFlags |= kDelegateStarted;
    return true;
}

// Wraps a new descriptor in a socket of its own that shares this one's delegate and modes. The
// order matters to the delegate: it hears of the new socket first, then chooses its run loop, then
// may refuse it in onSocketWillConnect.
void RLSocket::acceptConnection(int fd) {
    // A delegate call below may drop the last outside reference to this socket.
    auto keepAlive = shared_from_this();
    auto delegate = lockDelegate();
    auto accepted = std::make_shared<RLSocket>(theDelegate);
    accepted->theRunLoopModes = theRunLoopModes;
    if (SocketAddress::isIPv6(SocketAddress::localOf(fd))) accepted->theNativeSocket6 = fd;
    else accepted->theNativeSocket4 = fd;
    // This method holds the new socket only until it returns; the delegate is handed the shared
    // pointer here and can keep it.
    if (delegate) delegate->onSocketDidAcceptNewSocket(*this, accepted);
    accepted->theFlags |= kDelegateStarted;
    // Without a delegate, or with a null answer, the new socket uses the loop that is running this
    // accept.
    auto loop = delegate ? delegate->onSocketWantsRunLoopForNewSocket(*this, *accepted) : nullptr;
    if (!accepted->setUpAcceptedSocket(fd, loop ? loop : platform::RunLoop::current())) {
        SocketLog::logger().log("RLSocket %p couldn't create streams from accepted socket",
                                static_cast<void*>(accepted.get()));
        accepted->close();
    }
}

// Gives false if the stream cannot be attached, the delegate refuses, or the stream does not open;
// acceptConnection closes the socket in all three cases. The loop is stored first, so it is in
// place when the delegate is asked.
bool RLSocket::setUpAcceptedSocket(int fd, const std::shared_ptr<platform::RunLoop>& loop) {
    auto stream = platform::SocketStream::createWithNativeSocket(fd, true);
    theRunLoop = loop;
    if (!attachStream(stream, nullptr)) return false;
    auto delegate = lockDelegate();
    if (delegate && !delegate->onSocketWillConnect(*this)) return false;
    return theReadStream->open();
}

// ---------------------------------------------------------------- run loop and modes

bool RLSocket::setRunLoopModes(const std::vector<std::string>& modes) {
    if (modes.empty()) return false;
    // The comparison includes order, so the same modes in another order count as a change.
    if (modes == theRunLoopModes) return true;
    // Calls already deferred belong to the old modes, so they are cancelled and made again below.
    // The pending flags must go with them: a flag left set would make scheduleDequeueRead return
    // early, waiting for a call that never comes.
    cancelDeferred();
    theFlags &= ~(kReadDequeuePending | kWriteDequeuePending);
    theRunLoopModes = modes;
    defer(Deferred::DequeueRead);
    defer(Deferred::DequeueWrite);
    defer(Deferred::ScheduleDisconnect);
    return true;
}

bool RLSocket::addRunLoopMode(const std::string& mode) {
    if (mode.empty()) return false;
    // A mode that is already there is a success with nothing to do, and the deferred calls stay as
    // they are.
    if (std::find(theRunLoopModes.begin(), theRunLoopModes.end(), mode) != theRunLoopModes.end()) return true;
    cancelDeferred();
    theFlags &= ~(kReadDequeuePending | kWriteDequeuePending);
    theRunLoopModes.push_back(mode);
    defer(Deferred::DequeueRead);
    defer(Deferred::DequeueWrite);
    defer(Deferred::ScheduleDisconnect);
    return true;
}

bool RLSocket::removeRunLoopMode(const std::string& mode) {
    if (mode.empty()) return false;
    auto at = std::find(theRunLoopModes.begin(), theRunLoopModes.end(), mode);
    if (at == theRunLoopModes.end()) return true;
    // The last mode cannot be removed, since deferred calls would have no mode left to run in. An
    // absent mode was already answered with true above.
    if (theRunLoopModes.size() == 1) return false;
    cancelDeferred();
    theFlags &= ~(kReadDequeuePending | kWriteDequeuePending);
    theRunLoopModes.erase(at);
    defer(Deferred::DequeueRead);
    defer(Deferred::DequeueWrite);
    defer(Deferred::ScheduleDisconnect);
    return true;
}

// Works in two halves: the old thread detaches the stream and timers, then a block on the new loop
// sets them up again and restarts the queues. Call it on the thread of the loop being left.
bool RLSocket::moveToRunLoop(const std::shared_ptr<platform::RunLoop>& loop) {
    if (!loop) return false;
    if (loop == theRunLoop) return true;
    // Here, on the thread being left: nothing of the socket stays on the old loop.
    cancelDeferred();
    theFlags &= ~(kReadDequeuePending | kWriteDequeuePending);
    if (theReadStream) theReadStream->unscheduleFromRunLoop();
    auto readFire = detachTimer(theReadTimer);
    auto writeFire = detachTimer(theWriteTimer);
    auto connectFire = detachTimer(theConnectTimer);
    theRunLoop = loop;
    // Accepted connections go to the new loop from now on.
    for (auto& listener : {theSocket4, theSocket6})
        if (listener) listener->scheduleInRunLoop(loop);
    // The rest runs on the new loop's thread, which may start at once: the calling thread hands
    // the socket over with this one post and touches it no more.
    std::weak_ptr<RLSocket> weak = weak_from_this();
    loop->post([weak, loop, readFire, writeFire, connectFire] {
        auto self = weak.lock();
        // By the time the block runs, the socket may be gone or may have been moved to yet another
        // loop; this block then leaves it alone.
        if (!self || self->theRunLoop != loop) return;
        // The absolute fire date is kept, so moving does not restart the clock: a 30-second read
        // moved after 12 seconds still has 18 left.
        if (readFire) self->theReadTimer = timerAt(*readFire, loop, [weak](platform::Timer&) {
            if (auto s = weak.lock()) s->doReadTimeout();
        });
        if (writeFire) self->theWriteTimer = timerAt(*writeFire, loop, [weak](platform::Timer&) {
            if (auto s = weak.lock()) s->doWriteTimeout();
        });
        // Unlike the read and write timers, this one asks no delegate for more time; it ends the
        // connect at once.
        if (connectFire) self->theConnectTimer = timerAt(*connectFire, loop, [weak](platform::Timer&) {
            if (auto s = weak.lock()) {
                s->endConnectTimer();
                s->closeWithError(makeError(ConnectTimeoutError));
            }
        });
        if (self->theReadStream) self->theReadStream->scheduleInRunLoop(loop);
        // Makes up for the deferred calls cancelled on the old loop; each one checks for itself
        // whether there is anything to do.
        self->maybeDequeueRead();
        self->maybeDequeueWrite();
        self->maybeScheduleDisconnect();
    });
    return true;
}

// ---------------------------------------------------------------- description

std::string RLSocket::description() const {
    // A socket listening on both families shows both hosts before their shared port.
    auto place = [](const std::optional<std::string>& host4, const std::optional<std::string>& host6,
                    uint16_t port) -> std::string {
        if (host4 && host6) return *host4 + "/" + *host6 + " " + std::to_string(port);
        if (host4 || host6) return (host4 ? *host4 : *host6) + " " + std::to_string(port);
        return "nowhere";
    };
    std::ostringstream text;
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(this));
    text << "<RLSocket " << pointer << " local " << place(localHost4(), localHost6(), localPort()) << " remote "
         << place(connectedHost4(), connectedHost6(), connectedPort())
         << " has queued " << theReadQueue.size() << " reads " << theWriteQueue.size() << " writes, ";
    // The cast also gives null for a TLS packet, so a socket that is starting TLS shows "no
    // current read".
    auto read = std::dynamic_pointer_cast<RLReadPacket>(theCurrentRead);
    if (!read) text << "no current read, ";
    else
        text << "currently read " << read->bytesDone << " bytes ("
             << (read->readLength ? static_cast<int>(read->bytesDone * 100 / read->readLength) : 100) << "% done), ";
    // The percentage can divide by the buffer size because writeData drops empty data: 1024 of
    // 4096 bytes gives 25. The read above has to test for a zero length, which stands for an
    // unknown total and shows as 100.
    auto write = std::dynamic_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (!write) text << "no current write, ";
    else
        text << "currently written " << write->bytesDone << " ("
             << static_cast<int>(write->bytesDone * 100 / write->buffer.size()) << "%), ";
    // The one pointer buffer can be used again, as its earlier text has already been copied into
    // the stream.
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(theReadStream.get()));
    text << "read stream " << pointer << " "
         << (theReadStream ? statusWord(theReadStream->readStatus()) : "not open") << ", ";
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(theWriteStream.get()));
    text << "write stream " << pointer << " "
         << (theWriteStream ? statusWord(theWriteStream->writeStatus()) : "not open");
    bool reads = theFlags & kDisconnectAfterReads, writes = theFlags & kDisconnectAfterWrites;
    if (reads && writes) text << ", will disconnect after reads & writes";
    else if (writes) text << ", will disconnect after writes";
    else if (reads) text << ", will disconnect after reads";
    if (!isConnected()) text << ", not connected";
    text << ">";
    return text.str();
}

}  // namespace pos
