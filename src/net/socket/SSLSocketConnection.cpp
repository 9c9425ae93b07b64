/*
 * Opens a pinned TLS connection to a host and moves length-prefixed messages over it. Socket work
 * is posted to the main queue, and the socket events there report back to the delegate. A connect
 * goes through TCP, then startTLS, and counts as open only when onSocketDidSecure sets kIdle;
 * until then state_ stays kClosed and connecting_ marks the attempt. send and recv are refused
 * while closed, so onConnectSuccess has to come first.
 */
#include "net/socket/SSLSocketConnection.h"
#include "net/socket/SocketLog.h"

#include "net/socket/HostFrame.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timeout.h"
#include "platform/security/Certificate.h"

#include <mutex>

namespace pos {

using platform::Bytes;
using platform::DispatchQueue;
using platform::RunLoop;

namespace {

// The pinned certificate of the given bytes, parsed once for as long as the same bytes come
// (every trade connects with the host's one certificate) rather than on every connect.
std::shared_ptr<platform::Certificate> pinnedCertificateOf(const Bytes& der) {
    static std::mutex mutex;
    static Bytes parsedDer;
    static std::shared_ptr<platform::Certificate> parsed;
    std::lock_guard lock(mutex);
    // The cached pair is replaced only after the new bytes parse, so a failed parse leaves the old
    // certificate and its bytes matching. A caller still holding the old pointer keeps that
    // certificate alive.
    if (!parsed || der != parsedDer) {
        auto fresh = platform::Certificate::createWithData(der);
        if (!fresh) return nullptr;
        parsed = std::move(fresh);
        parsedDer = der;
    }
    return parsed;
}

}  // namespace

SSLSocketConnection::~SSLSocketConnection() {
    if (connectTimer_) connectTimer_->invalidate();
    auto socket = std::move(socket_);
    if (!socket) return;
    // The socket lives on the main run loop: a connection let go on another thread hands its
    // socket there to be closed, instead of tearing it down beside the loop that runs it.
    if (RunLoop::isMainThread()) {
        socket->setDelegate({});
        return;
    }
    // The block captures the socket, not this object, which is already being destroyed and can no
    // longer be shared. Clearing the delegate first keeps the close from calling back into it.
    DispatchQueue::main()->async([socket] {
        socket->setDelegate({});
        socket->disconnect();
    });
}

// ---------------------------------------------------------------- properties

std::string SSLSocketConnection::host() const {
    std::lock_guard lock(mutex_);
    return host_;
}

void SSLSocketConnection::setHost(const std::string& host) {
    std::lock_guard lock(mutex_);
    host_ = host;
}

Bytes SSLSocketConnection::certificate() const {
    std::lock_guard lock(mutex_);
    return certificate_;
}

void SSLSocketConnection::setCertificate(const Bytes& der) {
    std::lock_guard lock(mutex_);
    certificate_ = der;
}

std::weak_ptr<ConnectionDelegate> SSLSocketConnection::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void SSLSocketConnection::setDelegate(std::weak_ptr<ConnectionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<RLSocket> SSLSocketConnection::rlSocket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

void SSLSocketConnection::setAsyncSocket(std::shared_ptr<RLSocket> socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
}

// The mutex is released before the delegate is called, so a callback may use the locking getters
// and setters without deadlock.
std::shared_ptr<ConnectionDelegate> SSLSocketConnection::lockDelegate() const { return delegate().lock(); }

// Queues the error instead of calling the delegate from inside the caller's own call. The delegate
// is looked up when the block runs, so one replaced or gone by then is not called.
void SSLSocketConnection::postError(int32_t reason) {
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, reason] {
        if (auto delegate = self->lockDelegate()) delegate->onError(reason, std::nullopt);
    });
}

// ---------------------------------------------------------------- steps

void SSLSocketConnection::connect() {
    // The state is tested first, so connecting_ is not set on an open connection; the exchange
    // lets just one of two simultaneous calls go on.
    if (state_ != kClosed || connecting_.exchange(true)) return;
    auto self = shared_from_this();
    DispatchQueue::main()->async([self] {
        auto socket = std::make_shared<RLSocket>(std::static_pointer_cast<RLSocketDelegate>(self));
        self->setAsyncSocket(socket);
        self->startConnectTimer();
        platform::Error error;
        std::string host = self->host();
        auto port = static_cast<uint16_t>(self->port_ & 0xFFFF);
        if (!socket->connectToHost(host, port, -1, &error)) {
            SocketLog::logger().log("Socket : connect to server(%s:%d) ... error:\n%s", host.c_str(), port,
                                    error.toString().c_str());
            self->failConnect();
            self->postError(1);
        }
    });
}

void SSLSocketConnection::send(const Bytes& payload) {
    if (state_ == kClosed) {
        postError(1);
        return;
    }
    auto frame = HostFrame::encode(payload);
    if (!frame) {
        // The length field cannot express it; sending a wrapped length would corrupt the exchange.
        SocketLog::logger().log("Socket : message of %zu bytes is longer than one frame; not sent", payload.size());
        postError(3);
        return;
    }
    // Set only once the frame exists, so an oversized message leaves the state as it was. It
    // changes on the caller's thread, before the queued write runs.
    state_ = kSending;
    SocketLog::logFrame("Send Data To Server:", "host", frame->size());
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, frame = std::move(*frame)] {
        if (auto socket = self->rlSocket()) socket->writeData(frame, kIOTimeout, kTag);
    });
}

void SSLSocketConnection::recv() {
    if (state_ == kClosed) {
        postError(1);
        return;
    }
    state_ = kReceiving;
    SocketLog::logger().log("Read Data From Server...");
    auto self = shared_from_this();
    DispatchQueue::main()->async([self] {
        // The answer is its 2-byte length, then exactly that many bytes.
        if (auto socket = self->rlSocket()) socket->readDataToLength(HostFrame::kHeaderLength, kIOTimeout, kHeaderTag);
    });
}

void SSLSocketConnection::disconnect() {
    auto self = shared_from_this();
    if (state_ == kClosed) {
        // A connect still under way also has state kClosed, so it is recognised by connecting_ and
        // ended on the main queue.
        if (connecting_) DispatchQueue::main()->async([self] { self->failConnect(); });
        if (auto delegate = lockDelegate()) delegate->onDisconnectSuccess();
        return;
    }
    DispatchQueue::main()->async([self] {
        SocketLog::logger().log("Socket : closing socket.");
        auto socket = self->rlSocket();
        if (socket) socket->disconnect();
        self->setAsyncSocket(nullptr);
        // Without a socket no socket event can report the close, so it is reported here; the
        // exchange keeps a close already reported from being reported again.
        if (!socket && self->state_.exchange(kClosed) != kClosed) {
            if (auto delegate = self->lockDelegate()) delegate->onDisconnectSuccess();
        }
    });
}

// ---------------------------------------------------------------- connect and its time-out

// Ends a connect that has not reached TLS: its socket is closed and dropped.
void SSLSocketConnection::failConnect() {
    stopConnectTimer();
    connecting_ = false;
    auto socket = rlSocket();
    setAsyncSocket(nullptr);
    if (socket) socket->disconnect();
}

void SSLSocketConnection::startConnectTimer() {
    // The connection owns the timer, so a strong pointer in the timer's block would keep the
    // connection alive until the timer is gone.
    std::weak_ptr<SSLSocketConnection> weak = weak_from_this();
    connectTimer_ = platform::Timer::scheduled(platform::Timeout::length(platform::seconds(kConnectTimeout)), false, [weak](platform::Timer&) {
        auto self = weak.lock();
        // A timer that fires after the connect has ended or TLS is up does nothing.
        if (!self || !self->connecting_ || self->state_ != kClosed) return;
        SocketLog::logger().log("Socket : connect to server(%s:%d) timed out", self->host().c_str(),
                                self->port_.load());
        self->failConnect();
        if (auto delegate = self->lockDelegate()) delegate->onError(1, std::nullopt);
    });
}

void SSLSocketConnection::stopConnectTimer() {
    if (connectTimer_) connectTimer_->invalidate();
    connectTimer_.reset();
}

// ---------------------------------------------------------------- socket events

void SSLSocketConnection::onSocketDidConnectToHost(RLSocket& socket, const std::string&, uint16_t) {
    auto anchor = pinnedCertificateOf(certificate());
    if (!anchor) {
        SocketLog::logger().log("Socket : certificate add ... failed");
        failConnect();
        if (auto delegate = lockDelegate()) delegate->onError(1, std::nullopt);
        return;
    }
    SocketLog::logger().log("Socket : certificate add ... success");
    // The host must present the given certificate itself, and it must name the host.
    platform::TLSSettings settings;
    settings.validatesCertificateChain = true;
    settings.peerName = host();
    settings.pinnedCertificate = anchor;
    socket.startTLS(settings);
}

// Ends the connect. The state becomes kIdle before the delegate is told, because a send or recv
// made from onConnectSuccess would otherwise be refused with error 1.
void SSLSocketConnection::onSocketDidSecure(RLSocket&) {
    stopConnectTimer();
    connecting_ = false;
    SocketLog::logger().log("Socket : on socket did secure");
    state_ = kIdle;
    if (auto delegate = lockDelegate()) delegate->onConnectSuccess();
}

// A finished write leaves the state at kSending; recv accepts that, since it refuses only kClosed.
void SSLSocketConnection::onSocketDidWriteDataWithTag(RLSocket&, long) {
    SocketLog::logger().log("Socket : did write data with tag");
    if (auto delegate = lockDelegate()) delegate->onSend();
}

// Runs twice for an answer with a body. If the length field says 300, the first call has
// kHeaderTag (10000) and asks for 300 more bytes; the second has kBodyTag (10001) and delivers
// them. A length that is zero or cannot be read ends the answer at the first call, with empty
// data.
void SSLSocketConnection::onSocketDidReadData(RLSocket& socket, const Bytes& data, long tag) {
    if (tag == kHeaderTag) {
        size_t length = HostFrame::bodyLength(data).value_or(0);
        if (length > 0) {
            socket.readDataToLength(length, kIOTimeout, kBodyTag);
            return;
        }
    }
    SocketLog::logFrame("Socket : did read data:", "host", data.size());
    state_ = kIdle;
    if (auto delegate = lockDelegate()) delegate->onRecv(tag == kHeaderTag ? Bytes{} : data);
}

// The reason is the state at the break plus one: 1 before TLS is up, 2 when idle, 3 while sending,
// 4 while receiving. As the state is kClosed afterwards, onSocketDidDisconnect stays silent, and a
// break gives onError without onDisconnectSuccess.
void SSLSocketConnection::onSocketWillDisconnectWithError(RLSocket&, const std::optional<platform::Error>& error) {
    SocketLog::logger().log("Socket : will disconnect with error:%s", error ? error->toString().c_str() : "(null)");
    stopConnectTimer();
    connecting_ = false;
    // Closed before the delegate hears of it, so a disconnect made from onError answers at once.
    int32_t reason = state_.exchange(kClosed) + 1;
    if (auto delegate = lockDelegate()) delegate->onError(reason, std::nullopt);
}

void SSLSocketConnection::onSocketDidDisconnect(RLSocket& socket) {
    SocketLog::logger().log("Socket : on socket did disconnect");
    // Only the socket still in use is dropped; a late event from an earlier one must not clear its
    // successor.
    if (rlSocket().get() == &socket) setAsyncSocket(nullptr);
    if (state_.exchange(kClosed) != kClosed) {
        if (auto delegate = lockDelegate()) delegate->onDisconnectSuccess();
    }
}

}  // namespace pos
