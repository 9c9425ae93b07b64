/*
 * Connects a TCP stream, turns its run-loop events into reads, writes and delegate calls, and
 * tears everything down again. A connect call attaches the stream, asks the delegate, opens the
 * stream and starts the timer; once both sides have reported open, streamsDidOpen() records the
 * descriptor and starts the queues. theFlags carries the state between these steps: which sides
 * are open, which have reached TLS, and whether the delegate must hear of a close. Failures after
 * the start go through closeWithError(), which ends in close(). Work that must not run inside the
 * current call is posted to the run loop through defer().
 */
#include "net/socket/RLSocket.h"

#include "net/socket/SocketLog.h"
#include "platform/foundation/Timeout.h"
#include "platform/network/SocketAddress.h"

namespace pos {

using platform::Bytes;
using platform::Error;
using platform::SocketAddress;
using platform::StreamErrorDomain;
using platform::StreamEvent;

namespace {

// A domain of None, or one not listed, keeps its code and description under the fallback name.
Error errorFromStream(const platform::StreamError& e) {
    switch (e.domain) {
    case StreamErrorDomain::POSIX: return {"NSPOSIXErrorDomain", e.code, e.description, {}};
    case StreamErrorDomain::NetDB: return {"kCFStreamErrorDomainNetDB", e.code, e.description, {}};
    case StreamErrorDomain::SSL: return {"kCFStreamErrorDomainSSL", e.code, e.description, {}};
    case StreamErrorDomain::None: break;
    }
    return {"CFStreamError (unlisted domain)", e.code, e.description, {}};
}

Error plainError(long code, const std::string& text) { return {RLSocket::kErrorDomain, code, text, {}}; }

}  // namespace

// ---------------------------------------------------------------- creation and identity

RLSocket::RLSocket() : RLSocket(std::weak_ptr<RLSocketDelegate>(), 0) {}

RLSocket::RLSocket(std::weak_ptr<RLSocketDelegate> delegate, long userData)
    : theRunLoopModes{kDefaultRunLoopMode}, theDelegate(std::move(delegate)), theUserData(userData) {
    theReadQueue.reserve(5);
    theWriteQueue.reserve(5);
    partialReadBuffer.reserve(256);
}

// destroying_ must be set before close(), because it also stops close() from calling
// shared_from_this(), which throws once the last owner is gone. Posted calls are then switched off
// through their tokens.
RLSocket::~RLSocket() {
    destroying_ = true;  // an object being destroyed reports nothing more to its delegate
    close();
    cancelDeferred();
}

Error RLSocket::makeError(ErrorCode code) {
    switch (code) {
    case CFSocketError: return plainError(code, "General CFSocket error");
    case CanceledError: return plainError(code, "Connection canceled");
    case ConnectTimeoutError: return plainError(code, "Attempt to connect to host timed out");
    case ReadMaxedOutError: return plainError(code, "Read operation reached set maximum length");
    case ReadTimeoutError: return plainError(code, "Read operation timed out");
    case WriteTimeoutError: return plainError(code, "Write operation timed out");
    }
    return plainError(code, "");
}

bool RLSocket::canSafelySetDelegate() const {
    return theReadQueue.empty() && theWriteQueue.empty() && !theCurrentRead && !theCurrentWrite;
}

void RLSocket::checkForThreadSafety() const {
    // Before a run loop is attached, and after close() has dropped it, a call from any thread
    // passes.
    if (theRunLoop && !theRunLoop->isCurrent())
        throw RLSocketException("Attempting to access RLSocket instance from incorrect thread.");
}

// ---------------------------------------------------------------- connecting

void RLSocket::checkCanConnect(const char* verb) const {
    // The delegate is held weakly, so one that has already been destroyed counts as not set.
    if (!lockDelegate())
        throw RLSocketException(std::string("Attempting to ") + verb + " without a delegate. Set a delegate first.");
    if (!isDisconnected())
        throw RLSocketException(std::string("Attempting to ") + verb +
                                " while connected or accepting connections. Disconnect first.");
}

bool RLSocket::connectToHost(const std::string& host, uint16_t port, Error* error) {
    // A time-out of -1 makes startConnectTimer() return without creating a timer.
    return connectToHost(host, port, -1, error);
}

bool RLSocket::connectToHost(const std::string& host, uint16_t port, double timeout, Error* error) {
    checkCanConnect("connect");
    emptyQueues();
    auto stream = platform::SocketStream::createToHost(host, port);
    if (!attachStream(stream, error)) return false;
    return finishConnectCall(timeout, error);
}

bool RLSocket::connectToAddress(const Bytes& address, Error* error) { return connectToAddress(address, -1, error); }

bool RLSocket::connectToAddress(const Bytes& address, double timeout, Error* error) {
    return connectToAddress(address, std::nullopt, timeout, error);
}

bool RLSocket::connectToAddress(const Bytes& address, const std::optional<Bytes>& interfaceAddress, double timeout,
                                Error* error) {
    checkCanConnect("connect");
    emptyQueues();
    // Both addresses are checked before a stream is created, so these early returns have no stream
    // to close.
    if (!SocketAddress::isIPv4(address) && !SocketAddress::isIPv6(address)) {
        if (error) *error = plainError(CFSocketError, "Remote address is not IPv4 or IPv6");
        return false;
    }
    if (interfaceAddress && !SocketAddress::isIPv4(*interfaceAddress) && !SocketAddress::isIPv6(*interfaceAddress)) {
        if (error) *error = plainError(CFSocketError, "Interface address is not IPv4 or IPv6");
        return false;
    }
    auto stream = platform::SocketStream::createToAddress(address, interfaceAddress);
    if (!attachStream(stream, error)) return false;
    return finishConnectCall(timeout, error);
}

// Registers for the stream's events on the calling thread's run loop.
bool RLSocket::attachStream(const std::shared_ptr<platform::SocketStream>& stream, Error* error) {
    if (!stream) {
        if (error) *error = makeError(CFSocketError);
        return false;
    }
    // Both members hold the same stream object; the two sides differ only in the readSide value
    // that their callbacks pass on.
    theReadStream = stream;
    theWriteStream = stream;
    std::weak_ptr<RLSocket> weak = weak_from_this();
    // The callbacks hold the socket weakly, since the socket owns the stream and a strong pointer
    // back would keep both alive.
    stream->setReadClient([weak](StreamEvent event) {
        if (auto self = weak.lock()) self->onStreamEvent(true, event);
    });
    stream->setWriteClient([weak](StreamEvent event) {
        if (auto self = weak.lock()) self->onStreamEvent(false, event);
    });
    // A run loop that is already set is kept. close() resets it, so a later connect takes the loop
    // of its own calling thread.
    if (!theRunLoop) theRunLoop = platform::RunLoop::current();
    stream->scheduleInRunLoop(theRunLoop);
    return true;
}

bool RLSocket::finishConnectCall(double timeout, Error* error) {
    auto delegate = lockDelegate();
    // The delegate can veto the attempt. kDelegateStarted is not set yet, so close() makes no
    // disconnect call here and the caller learns of the failure only from the return value and the
    // error.
    if (delegate && !delegate->onSocketWillConnect(*this)) {
        if (error) *error = makeError(CanceledError);
        close();
        return false;
    }
    if (!theReadStream->open()) {
        SocketLog::logger().log("RLSocket %p couldn't open read stream,", static_cast<void*>(this));
        // The stream's error has to be read before close(), which drops the stream; a stream
        // without an error gives the general one instead.
        if (error) *error = streamError().value_or(makeError(CFSocketError));
        close();
        return false;
    }
    startConnectTimer(timeout);
    // From here on the delegate is told when the socket closes, so this is set only once the open
    // call has succeeded.
    theFlags |= kDelegateStarted;
    return true;
}

// Needs theRunLoop, so attachStream() has to come first. The timer fires once, and the locked
// pointer keeps the socket alive while it closes.
void RLSocket::startConnectTimer(double timeout) {
    if (timeout < 0) return;
    std::weak_ptr<RLSocket> weak = weak_from_this();
    theConnectTimer = platform::Timer::scheduled(
        platform::Timeout::length(platform::seconds(timeout)), false,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) {
                self->endConnectTimer();
                self->closeWithError(makeError(ConnectTimeoutError));
            }
        },
        theRunLoop);
}

void RLSocket::endConnectTimer() {
    if (theConnectTimer) theConnectTimer->invalidate();
    theConnectTimer.reset();
}

void RLSocket::onStreamEvent(bool readSide, StreamEvent event) {
    // A delegate call made while handling the event may release the owner's last reference; this
    // one keeps the members valid until the switch is done.
    auto keepAlive = shared_from_this();
    switch (event) {
    case StreamEvent::OpenCompleted:
        theFlags |= readSide ? kReadOpen : kWriteOpen;
        // The sides open in either order, and the second one to report triggers the rest.
        if ((theFlags & kReadOpen) && (theFlags & kWriteOpen)) streamsDidOpen();
        break;
    case StreamEvent::HasBytesAvailable:
        if (!readSide) break;
        // With both TLS flags set, an event on either side is taken as the end of the handshake.
        // With only this side's flag set, the event is just recorded in kHasBytes and no read is
        // attempted.
        if (theFlags & kReadTLS) {
            if (theFlags & kWriteTLS) onTLSHandshakeSuccessful();
            else theFlags |= kHasBytes;
        } else {
            theFlags |= kHasBytes;
            doBytesAvailable();
        }
        break;
    case StreamEvent::CanAcceptBytes:
        if (readSide) break;
        // The write side mirrors this: kCanAccept is only remembered while the read side has not
        // reached TLS.
        if (theFlags & kWriteTLS) {
            if (theFlags & kReadTLS) onTLSHandshakeSuccessful();
            else theFlags |= kCanAccept;
        } else {
            theFlags |= kCanAccept;
            doSendBytes();
        }
        break;
    case StreamEvent::ErrorOccurred:
    case StreamEvent::EndEncountered:
        // An end of stream that carries no error reaches the delegate as an absent error.
        closeWithError(streamError());
        break;
    }
}

void RLSocket::streamsDidOpen() {
    // An open seen after the connect deadline is the time-out, whichever event ran first.
    if (theConnectTimer && theConnectTimer->isValid() && theConnectTimer->fireDate() <= platform::Clock::now()) {
        endConnectTimer();
        closeWithError(makeError(ConnectTimeoutError));
        return;
    }
    // The peer address decides the family. The descriptor goes into the member for that family and
    // the other stays 0, which is what the address and state methods test.
    int fd = theReadStream ? theReadStream->nativeSocket() : -1;
    Bytes peer = SocketAddress::peerOf(fd);
    if (SocketAddress::isIPv4(peer)) {
        theNativeSocket4 = fd;
    } else if (SocketAddress::isIPv6(peer)) {
        theNativeSocket6 = fd;
    } else {
        SocketLog::logger().log("RLSocket couldn't determine IP version of socket");
        Error error = makeError(CFSocketError);
        SocketLog::logger().log("RLSocket %p couldn't get socket from streams, %s. Disconnecting.",
                                static_cast<void*>(this), error.toString().c_str());
        closeWithError(error);
        return;
    }
    // The timer is stopped before the delegate hears of the connection, so the connect time-out
    // can no longer close it. The queues start only after that call, so requests made in it are
    // already waiting.
    endConnectTimer();
    if (auto delegate = lockDelegate())
        delegate->onSocketDidConnectToHost(*this, SocketAddress::host(peer).value_or(""), SocketAddress::port(peer));
    maybeDequeueRead();
    maybeDequeueWrite();
}

// ---------------------------------------------------------------- state and addresses

bool RLSocket::isDisconnected() const {
    return theNativeSocket4 <= 0 && theNativeSocket6 <= 0 && !theSocket4 && !theSocket6 && !theReadStream &&
           !theWriteStream;
}

// A side in the Error state still counts as connected; it stops counting once the socket is closed
// and the streams are reset.
bool RLSocket::isConnected() const {
    if (!theReadStream || !theWriteStream) return false;
    using platform::StreamStatus;
    auto r = theReadStream->readStatus();
    auto w = theWriteStream->writeStatus();
    bool readOk = r == StreamStatus::Open || r == StreamStatus::Reading || r == StreamStatus::Error;
    bool writeOk = w == StreamStatus::Open || w == StreamStatus::Writing || w == StreamStatus::Error;
    return readOk && writeOk;
}

// Listeners take precedence over connected descriptors, and IPv4 over IPv6 within each. A socket
// listening on both families reports IPv4, and one with nothing at all gives false.
bool RLSocket::addressesFromIPv6() const {
    if (theSocket4) return false;
    if (theSocket6) return true;
    return theNativeSocket4 <= 0 && theNativeSocket6 > 0;
}

Bytes RLSocket::peerAddressOf(bool ipv6) const {
    if (ipv6 ? theSocket6 : theSocket4) return {};  // a listener has no peer
    int fd = ipv6 ? theNativeSocket6 : theNativeSocket4;
    return fd > 0 ? SocketAddress::peerOf(fd) : Bytes{};
}

Bytes RLSocket::localAddressOf(bool ipv6) const {
    // While a listener exists its own address is used, and the descriptor is not looked at.
    if (const auto& listener = ipv6 ? theSocket6 : theSocket4) return listener->localAddress();
    int fd = ipv6 ? theNativeSocket6 : theNativeSocket4;
    return fd > 0 ? SocketAddress::localOf(fd) : Bytes{};
}

namespace {

// The lookups return empty bytes for "no address"; the public accessors report that as an absent
// value.
std::optional<Bytes> presentAddress(Bytes address) {
    if (address.empty()) return std::nullopt;
    return address;
}

}  // namespace

std::optional<Bytes> RLSocket::connectedAddress() const { return presentAddress(peerAddressOf(addressesFromIPv6())); }
std::optional<Bytes> RLSocket::localAddress() const { return presentAddress(localAddressOf(addressesFromIPv6())); }

std::optional<std::string> RLSocket::connectedHost() const { return SocketAddress::host(peerAddressOf(addressesFromIPv6())); }
uint16_t RLSocket::connectedPort() const { return SocketAddress::port(peerAddressOf(addressesFromIPv6())); }
std::optional<std::string> RLSocket::localHost() const { return SocketAddress::host(localAddressOf(addressesFromIPv6())); }
uint16_t RLSocket::localPort() const { return SocketAddress::port(localAddressOf(addressesFromIPv6())); }

std::optional<std::string> RLSocket::connectedHost4() const { return SocketAddress::host(peerAddressOf(false)); }
std::optional<std::string> RLSocket::connectedHost6() const { return SocketAddress::host(peerAddressOf(true)); }
uint16_t RLSocket::connectedPort4() const { return SocketAddress::port(peerAddressOf(false)); }
uint16_t RLSocket::connectedPort6() const { return SocketAddress::port(peerAddressOf(true)); }
std::optional<std::string> RLSocket::localHost4() const { return SocketAddress::host(localAddressOf(false)); }
std::optional<std::string> RLSocket::localHost6() const { return SocketAddress::host(localAddressOf(true)); }
uint16_t RLSocket::localPort4() const { return SocketAddress::port(localAddressOf(false)); }
uint16_t RLSocket::localPort6() const { return SocketAddress::port(localAddressOf(true)); }

bool RLSocket::isIPv4() const { return theNativeSocket4 > 0 || theSocket4; }
bool RLSocket::isIPv6() const { return theNativeSocket6 > 0 || theSocket6; }

// ---------------------------------------------------------------- TLS

void RLSocket::startTLS(const std::optional<platform::TLSSettings>& settings) {
    // One shared packet goes into both queues, so reads and writes each run up to the same point
    // before TLS begins. Absent settings become a default-made TLSSettings.
    auto packet = std::make_shared<RLSpecialPacket>(settings.value_or(platform::TLSSettings{}));
    theReadQueue.push_back(packet);
    theWriteQueue.push_back(packet);
    scheduleDequeueRead();
    scheduleDequeueWrite();
}

// Does nothing until both sides have reached the TLS packet, so whichever arrives second starts
// the handshake.
void RLSocket::maybeStartTLS() {
    if (!(theFlags & kReadTLS) || !(theFlags & kWriteTLS)) return;
    auto packet = std::dynamic_pointer_cast<RLSpecialPacket>(theCurrentRead);
    // Bytes taken ahead of the last read belong to the peer's handshake.
    Bytes ahead;
    ahead.swap(partialReadBuffer);
    if (!packet || !theReadStream->setTLSSettings(packet->tlsSettings, ahead)) closeWithError(makeError(CFSocketError));
}

void RLSocket::onTLSHandshakeSuccessful() {
    if (!(theFlags & kReadTLS) || !(theFlags & kWriteTLS)) return;
    // Cleared before the delegate is called, so later stream events are handled as ordinary reads
    // and writes. The TLS packet is ended on both sides only after that call, and then the next
    // requests are scheduled.
    theFlags &= ~(kReadTLS | kWriteTLS);
    if (auto delegate = lockDelegate()) delegate->onSocketDidSecure(*this);
    endCurrentRead();
    endCurrentWrite();
    scheduleDequeueRead();
    scheduleDequeueWrite();
}

// ---------------------------------------------------------------- closing

std::optional<Error> RLSocket::streamError() const {
    if (!theReadStream) return std::nullopt;
    auto e = theReadStream->error();
    // Domain None with code 0 means no error; None with another code is still reported.
    if (!e || (e->domain == StreamErrorDomain::None && e->code == 0)) return std::nullopt;
    return errorFromStream(*e);
}

void RLSocket::closeWithError(const std::optional<Error>& error) {
    auto keepAlive = destroying_ ? nullptr : shared_from_this();
    // This flag is what lets unreadData() answer during the delegate call below; close() clears it
    // again.
    theFlags |= kClosingWithError;
    if (theFlags & kDelegateStarted) {
        // Bytes of an unfinished read move to partialReadBuffer while theCurrentRead is still in
        // place, so the delegate can fetch them through unreadData().
        keepUnreadBytes();
        emptyQueues();
        if (auto delegate = lockDelegate(); delegate && !destroying_) delegate->onSocketWillDisconnectWithError(*this, error);
    }
    close();
}

// Resets the socket completely before telling the delegate, so isDisconnected() already holds in
// that call and the delegate may connect again from it.
void RLSocket::close() {
    auto keepAlive = destroying_ ? nullptr : shared_from_this();
    emptyQueues();
    partialReadBuffer.clear();
    // A disconnect still waiting on the run loop would otherwise close a connection made after
    // this one.
    cancelDeferred(Deferred::Disconnect);
    endConnectTimer();
    closeStreamsAndSockets();
    theRunLoop.reset();
    // Read before the flags are cleared. Only kPreBuffering survives, so 0x020F becomes 0x0001,
    // and a second close() makes no second delegate call.
    bool started = theFlags & kDelegateStarted;
    theFlags &= kPreBuffering;
    if (started && !destroying_) {
        if (auto delegate = lockDelegate()) delegate->onSocketDidDisconnect(*this);
    }
}

void RLSocket::closeStreamsAndSockets() {
    if (theReadStream) {
        // The callbacks are removed first so that closing the stream cannot call back into the
        // socket. theWriteStream is the same object and needs no close of its own.
        theReadStream->setReadClient(nullptr);
        theReadStream->setWriteClient(nullptr);
        theReadStream->close();
    }
    theReadStream.reset();
    theWriteStream.reset();
    if (theSocket4) theSocket4->close();
    if (theSocket6) theSocket6->close();
    theSocket4.reset();
    theSocket6.reset();
    theNativeSocket4 = 0;
    theNativeSocket6 = 0;
}

void RLSocket::disconnect() { close(); }

// New requests are refused from now on; if no read is queued or current, the disconnect is
// scheduled at once.
void RLSocket::disconnectAfterReading() {
    theFlags |= kRefusing | kDisconnectAfterReads;
    maybeScheduleDisconnect();
}

void RLSocket::disconnectAfterWriting() {
    theFlags |= kRefusing | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

void RLSocket::disconnectAfterReadingAndWriting() {
    theFlags |= kRefusing | kDisconnectAfterReads | kDisconnectAfterWrites;
    maybeScheduleDisconnect();
}

void RLSocket::maybeScheduleDisconnect() {
    bool reads = theFlags & kDisconnectAfterReads;
    bool writes = theFlags & kDisconnectAfterWrites;
    if (!reads && !writes) return;
    bool readsDone = theReadQueue.empty() && !theCurrentRead;
    bool writesDone = theWriteQueue.empty() && !theCurrentWrite;
    // Only the directions asked for are waited on: with just kDisconnectAfterReads set, pending
    // writes do not hold the disconnect back. It is deferred rather than run here, so the caller
    // finishes first.
    if ((!reads || readsDone) && (!writes || writesDone)) defer(Deferred::Disconnect);
}

// Useful only inside the delegate's will-disconnect call, as close() drops both the flag and the
// stream. The stream is drained in pieces of up to 256 bytes until a read gives 0 or less, and the
// bytes stay buffered, so a repeated call returns them again.
std::optional<Bytes> RLSocket::unreadData() {
    if (!(theFlags & kClosingWithError) || !theReadStream) return std::nullopt;
    uint8_t chunk[256];
    long n;
    while ((n = theReadStream->read(chunk, sizeof chunk)) > 0)
        partialReadBuffer.insert(partialReadBuffer.end(), chunk, chunk + n);
    return partialReadBuffer;
}

void RLSocket::keepUnreadBytes() {
    auto read = std::dynamic_pointer_cast<RLReadPacket>(theCurrentRead);
    if (!read || read->bytesDone == 0) return;
    Bytes kept = read->bytesSoFar();
    // These bytes arrived before those in partialReadBuffer, so they go in front to keep the
    // stream's order.
    partialReadBuffer.insert(partialReadBuffer.begin(), kept.begin(), kept.end());
}

// ---------------------------------------------------------------- deferred calls

void RLSocket::defer(Deferred kind) {
    // The token is shared by the list and the posted call: true while the call is pending, false
    // once it has run or been cancelled.
    auto token = std::make_shared<bool>(true);
    // Drops spent entries here, so the list does not grow with each deferred call.
    std::erase_if(theDeferred, [](const auto& entry) { return !*entry.second; });
    theDeferred.emplace_back(kind, token);
    auto loop = theRunLoop ? theRunLoop : platform::RunLoop::current();
    std::weak_ptr<RLSocket> weak = weak_from_this();
    loop->post([weak, token, kind] {
        if (!*token) return;
        *token = false;
        if (auto self = weak.lock()) self->runDeferred(kind);
    });
}

// The posted calls own their tokens too, so they still see false after the list is cleared.
void RLSocket::cancelDeferred() {
    for (auto& [kind, token] : theDeferred) *token = false;
    theDeferred.clear();
}

// Entries are only marked; the next defer() removes them.
void RLSocket::cancelDeferred(Deferred kind) {
    for (auto& [k, token] : theDeferred)
        if (k == kind) *token = false;
}

void RLSocket::runDeferred(Deferred kind) {
    switch (kind) {
    case Deferred::DequeueRead: maybeDequeueRead(); break;
    case Deferred::DequeueWrite: maybeDequeueWrite(); break;
    case Deferred::Disconnect: disconnect(); break;
    // The queues are examined again when this runs, not when it was deferred, so requests finished
    // or added in between count.
    case Deferred::ScheduleDisconnect: maybeScheduleDisconnect(); break;
    }
}

}  // namespace pos
