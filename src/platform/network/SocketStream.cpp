/*
 * Gives callers a buffered, non-blocking TCP stream over a shared State, whose mutex is taken by
 * the methods here. A factory only records the target; open() starts the connection or adopts a
 * given descriptor. From then on read() and write() work on the in and out buffers, waking the
 * poll thread only where it has something to do. close() flushes, stops the background work and
 * then releases the descriptor, the targets and the clients.
 */
#include "platform/network/SocketStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "platform/network/SocketStreamState.h"

namespace platform {

std::shared_ptr<SocketStream> SocketStream::createToHost(const std::string& host, uint16_t port) {
    auto state = std::make_shared<State>();
    state->host = host;
    state->port = port;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

std::shared_ptr<SocketStream> SocketStream::createToAddress(const Bytes& address,
                                                           const std::optional<Bytes>& interfaceAddress) {
    auto state = std::make_shared<State>();
    state->address = address;
    state->interfaceAddress = interfaceAddress;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

// With closeNativeSocket false the descriptor stays open after close() and remains the caller's to
// close.
std::shared_ptr<SocketStream> SocketStream::createWithNativeSocket(int fd, bool closeNativeSocket) {
    auto state = std::make_shared<State>();
    state->fd = fd;
    state->closeNative = closeNativeSocket;
    return std::shared_ptr<SocketStream>(new SocketStream(state));
}

SocketStream::~SocketStream() { close(); }

void SocketStream::setReadClient(Client client) {
    std::lock_guard lock(state_->mutex);
    state_->readClient = std::move(client);
}

void SocketStream::setWriteClient(Client client) {
    std::lock_guard lock(state_->mutex);
    state_->writeClient = std::move(client);
}

// Loop and queue exclude each other, so the last one scheduled wins. The new epoch sets events
// posted earlier apart from those that follow, and signal() then runs against the new target.
void SocketStream::scheduleInRunLoop(std::shared_ptr<RunLoop> loop) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Closed) return;
    state_->queue.reset();
    state_->loop = std::move(loop);
    state_->newEpoch();
    state_->signal();
    state_->rescheduled();
}

void SocketStream::scheduleOnQueue(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == State::Phase::Closed) return;
    state_->loop.reset();
    state_->queue = std::move(queue);
    state_->newEpoch();
    state_->signal();
    state_->rescheduled();
}

void SocketStream::unscheduleFromRunLoop() {
    std::lock_guard lock(state_->mutex);
    state_->loop.reset();
    state_->queue.reset();
    state_->newEpoch();
}

// Works once: a stream that is opening, open or closed returns false. True means only that opening
// has begun; a failed connection shows up later through the status and error().
bool SocketStream::open() {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase != State::Phase::Idle) return false;
    if (s.fd >= 0) {
        // The existing flags are read first so that adding O_NONBLOCK does not clear the others.
        int flags = ::fcntl(s.fd, F_GETFL);
        ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK);
        s.becomeOpen();
        s.chooseDriver();
        return true;
    }
    s.phase = State::Phase::Connecting;
    // With a run loop and a numeric address there is no name to look up, so connecting starts at
    // once without a worker.
    if (s.loop && s.takeNumericCandidates()) {
        s.connectNextCandidate(s.loop);
        return true;
    }
    // Set before the worker starts, so that a close() during the look-up knows not to wait for it.
    s.resolving = true;
    s.startWorker(true);
    return true;
}

// A second call returns early, so the destructor may follow an explicit close().
void SocketStream::close() {
    auto& s = *state_;
    std::shared_ptr<Semaphore> pollEnded;
    {
        std::lock_guard lock(s.mutex);
        if (s.phase == State::Phase::Closed) return;
        // Has to come while the phase still has its old value, as the next line marks the stream
        // closed.
        s.flushAtClose();
        s.phase = State::Phase::Closed;
        // Not waited for: a name look-up, which cannot be interrupted and ends on its own, or
        // a close from the poll loop itself.
        if (!s.resolving && s.pollThread != std::this_thread::get_id()) pollEnded = s.pollEnded;
        s.pollEnded.reset();
        s.stopWatching();
    }
    s.wake();
    // Waited for with the mutex free; holding it would shut every other method out for as long.
    if (pollEnded) pollEnded->wait();
    std::lock_guard lock(s.mutex);
    // Where the poll loop was waited for, it has ended by now, so the descriptor's number cannot
    // be reused under it.
    if (s.fd >= 0 && s.closeNative) ::close(s.fd);
    s.fd = -1;
    s.loop.reset();
    s.queue.reset();
    s.readClient = nullptr;
    s.writeClient = nullptr;
}

// Returns -1 for an error or a closed stream, WouldBlock when nothing is ready, 0 at the end of
// input, otherwise the number of bytes copied. An error is reported even if unread bytes remain.
long SocketStream::read(uint8_t* buffer, size_t length) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.error || s.phase == State::Phase::Closed) return -1;
    if (s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking) return WouldBlock;
    if (!s.in.empty()) {
        // The poll thread stops taking input only while the read-ahead is full; only then
        // does it need waking to go on. Otherwise it is left asleep in its poll, and what is
        // still unread is announced from here.
        const bool wasFull = s.in.size() >= State::kBufferLimit;
        // wasFull has to be computed before this, because taking bytes shrinks the buffer.
        size_t n = s.in.take(buffer, length);
        s.readNotified = false;
        if (wasFull) s.kick();
        else s.signal();
        return static_cast<long>(n);
    }
    // Tested after the buffer, so bytes that arrived before the peer's end of input are still
    // handed out.
    if (s.inEOF) return 0;
    return WouldBlock;
}

bool SocketStream::hasBytesAvailable() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    bool handshaking = s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking;
    return !s.error && s.phase == State::Phase::Open && !handshaking && !s.in.empty();
}

// May take fewer bytes than offered, so callers need to resend the rest. During a handshake it
// takes 0, which means try later, whereas -1 means the stream cannot be written to.
long SocketStream::write(const uint8_t* bytes, size_t length) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.error || s.phase != State::Phase::Open) return -1;
    if (s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking) return 0;
    // The inner min keeps the subtraction from wrapping below zero when out exceeds the limit.
    // With 10 bytes of room and a length of 50, n is 10; with out over the limit, n is 0.
    size_t n = std::min(length, State::kBufferLimit - std::min(State::kBufferLimit, s.out.size()));
    s.out.append(bytes, n);
    s.writeNotified = false;
    // Sent from the caller's thread when the socket takes it all; the poll thread waits
    // for room only when it does not.
    s.flushWrites();
    if (!s.rawOut.empty() || !s.out.empty() || s.error) s.kick();
    s.signal();
    return static_cast<long>(n);
}

bool SocketStream::canAcceptBytes() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    bool handshaking = s.tls == State::Tls::Pending || s.tls == State::Tls::Handshaking;
    // Uses the same conditions as write(), so true means a non-empty write would take at least one
    // byte at that moment.
    return !s.error && s.phase == State::Phase::Open && !handshaking && s.out.size() < State::kBufferLimit;
}

StreamStatus SocketStream::readStatus() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    // Closed is tested before the error, so a stream that failed and was then closed reports
    // Closed while error() still returns the cause.
    if (s.phase == State::Phase::Closed) return StreamStatus::Closed;
    if (s.error) return StreamStatus::Error;
    if (s.phase == State::Phase::Idle) return StreamStatus::NotOpen;
    if (s.phase == State::Phase::Connecting) return StreamStatus::Opening;
    // The end counts only once the buffer is drained, and not while TLS is pending.
    if (s.inEOF && s.in.empty() && s.tls != State::Tls::Pending) return StreamStatus::AtEnd;
    return StreamStatus::Open;
}

// Has no AtEnd case: the peer ending its side does not stop this side from sending.
StreamStatus SocketStream::writeStatus() const {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.phase == State::Phase::Closed) return StreamStatus::Closed;
    if (s.error) return StreamStatus::Error;
    if (s.phase == State::Phase::Idle) return StreamStatus::NotOpen;
    if (s.phase == State::Phase::Connecting) return StreamStatus::Opening;
    return StreamStatus::Open;
}

std::optional<StreamError> SocketStream::error() const {
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

bool SocketStream::setTLSSettings(const TLSSettings& settings) { return setTLSSettings(settings, {}); }

bool SocketStream::setTLSSettings(const TLSSettings& settings, const Bytes& alreadyReceived) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    // TLS can be turned on once, also before open(); a second call returns false and leaves the
    // first settings in place.
    if (s.phase == State::Phase::Closed || s.error || s.tls != State::Tls::Off) return false;
    s.settings = settings;
    s.leadingTLSBytes = alreadyReceived;
    s.tls = State::Tls::Pending;
    s.newEpoch();  // events posted before this point must not read as the handshake's end
    s.kick();
    return true;
}

bool SocketStream::isSecure() const {
    std::lock_guard lock(state_->mutex);
    return state_->tls == State::Tls::Secure;
}

// Gives -1 while still connecting, even if a descriptor already exists.
int SocketStream::nativeSocket() const {
    std::lock_guard lock(state_->mutex);
    return state_->phase == State::Phase::Open ? state_->fd : -1;
}

}  // namespace platform
