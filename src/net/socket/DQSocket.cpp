/*
 * Runs a TCP socket, connecting or listening, as a state machine on one socket queue. Public calls
 * move onto that queue, and delegate calls leave on the delegate queue. connectToHost marks the
 * socket started, resolves the name elsewhere and comes back through lookupDidSucceed,
 * connectWithAddresses and didConnect, with connectIndex_ telling a current attempt from an ended
 * one. An accepted connection skips those steps and begins at setUpStream. Failures after the
 * start, time-outs and disconnects meet in closeWithError, which resets the state so that the
 * socket can be started again.
 */
#include "net/socket/DQSocket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/foundation/Timeout.h"
#include "platform/network/SocketAddress.h"

namespace pos {

using platform::Bytes;
using platform::DispatchQueue;
using platform::Error;
using platform::SocketAddress;
using platform::StreamEvent;

// ---------------------------------------------------------------- errors

Error DQSocket::makeError(ErrorCode code, const std::string& text) {
    // The codes listed here have fixed wording and ignore the text argument; it is used only for
    // the others, such as BadConfigError.
    switch (code) {
    case ConnectTimeoutError: return {kErrorDomain, code, "Attempt to connect to host timed out", {}};
    case ReadTimeoutError: return {kErrorDomain, code, "Read operation timed out", {}};
    case WriteTimeoutError: return {kErrorDomain, code, "Write operation timed out", {}};
    case ReadMaxedOutError: return {kErrorDomain, code, "Read operation reached set maximum length", {}};
    case ClosedError: return {kErrorDomain, code, "Socket closed by remote peer", {}};
    default: return {kErrorDomain, code, text, {}};
    }
}

Error DQSocket::errnoError(int code, const std::string& reason) {
    // The code must be an errno value, as strerror supplies the description; the reason adds which
    // step failed.
    Error e{"NSPOSIXErrorDomain", code, std::strerror(code), {}};
    if (!reason.empty()) e.userInfo["NSLocalizedFailureReason"] = reason;
    return e;
}

// Resolver codes have a numbering of their own, so they get a separate domain and gai_strerror
// instead of strerror.
Error DQSocket::gaiError(int code) { return {"kCFStreamErrorDomainNetDB", code, gai_strerror(code), {}}; }

Error DQSocket::sslError(long status) {
    Error e{"kCFStreamErrorDomainSSL", status, "TLS error", {}};
    e.userInfo["NSLocalizedRecoverySuggestion"] = "Error code definition can be found in Apple's SecureTransport.h";
    return e;
}

// ---------------------------------------------------------------- creation

DQSocket::DQSocket() : DQSocket(std::weak_ptr<DQSocketDelegate>(), nullptr, nullptr) {}

DQSocket::DQSocket(std::shared_ptr<DispatchQueue> socketQueue)
    : DQSocket(std::weak_ptr<DQSocketDelegate>(), nullptr, std::move(socketQueue)) {}

// Without a socket queue from the caller, the socket creates a serial one of its own. The delegate
// queue has no such default: connecting and accepting are refused until one is set.
DQSocket::DQSocket(std::weak_ptr<DQSocketDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue,
                   std::shared_ptr<DispatchQueue> socketQueue)
    : delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      socketQueue_(socketQueue ? std::move(socketQueue) : DispatchQueue::serial("DQSocket")) {}

DQSocket::~DQSocket() {
    // Nothing else can reach a socket being destroyed (every block holds it or only a weak
    // reference), so it closes here directly, and tells its delegate nothing. Waiting for the
    // socket queue instead could deadlock: the last reference may go on that queue's thread.
    closeWithError(std::nullopt, false);
}

void DQSocket::runSync(const std::function<void()>& work) const {
    // Waiting synchronously for the queue this thread is already running on would deadlock, so the
    // work then runs in place.
    if (onSocketQueue()) work();
    else socketQueue_->sync(work);
}

void DQSocket::notifyDelegate(std::function<void(DQSocketDelegate&, DQSocket&)> call) {
    // Call this on the socket queue, since it reads the delegate and its queue directly. Both are
    // fixed now, so a delegate set later does not receive events that are already queued.
    auto queue = delegateQueue_;
    if (!queue || delegate_.expired()) return;
    std::weak_ptr<DQSocketDelegate> weakDelegate = delegate_;
    // The queued call keeps the socket alive but not the delegate. shared_from_this throws once
    // destruction has begun, which is why the destructor closes without telling the delegate.
    auto self = shared_from_this();
    queue->async([weakDelegate, self, call = std::move(call)] {
        if (auto delegate = weakDelegate.lock()) call(*delegate, *self);
    });
}

// ---------------------------------------------------------------- accessors

std::weak_ptr<DQSocketDelegate> DQSocket::delegate() const {
    std::weak_ptr<DQSocketDelegate> result;
    runSync([&] { result = delegate_; });
    return result;
}

std::shared_ptr<DispatchQueue> DQSocket::delegateQueue() const {
    std::shared_ptr<DispatchQueue> result;
    runSync([&] { result = delegateQueue_; });
    return result;
}

void DQSocket::setDelegate(std::weak_ptr<DQSocketDelegate> delegate, bool synchronously) {
    auto self = shared_from_this();
    auto work = [self, delegate] { self->delegate_ = delegate; };
    // After the synchronous form returns, new events go to the new delegate; those queued earlier
    // still go to the old one.
    if (synchronously || onSocketQueue()) runSync(work);
    else socketQueue_->async(work);
}

void DQSocket::setDelegateQueue(std::shared_ptr<DispatchQueue> queue, bool synchronously) {
    auto self = shared_from_this();
    auto work = [self, queue] { self->delegateQueue_ = queue; };
    if (synchronously || onSocketQueue()) runSync(work);
    else socketQueue_->async(work);
}

uint16_t DQSocket::config() const {
    uint16_t result = 0;
    runSync([&] { result = config_; });
    return result;
}

void DQSocket::setConfigBit(uint16_t bit, bool on) {
    auto self = shared_from_this();
    // Only the given bit changes: 0101 with bit 0100 switched off becomes 0001.
    auto work = [self, bit, on] { self->config_ = on ? self->config_ | bit : self->config_ & ~bit; };
    // From another thread the change is only queued; on a serial queue a later config() or connect
    // call from that thread runs after it.
    if (onSocketQueue()) work();
    else socketQueue_->async(work);
}

std::shared_ptr<void> DQSocket::userData() const {
    std::shared_ptr<void> result;
    runSync([&] { result = userData_; });
    return result;
}

void DQSocket::setUserData(std::shared_ptr<void> data) {
    auto self = shared_from_this();
    auto work = [self, data] {
        if (self->userData_ != data) self->userData_ = data;
    };
    if (onSocketQueue()) work();
    else socketQueue_->async(work);
}

uint32_t DQSocket::flags() const {
    uint32_t result = 0;
    runSync([&] { result = flags_; });
    return result;
}

// Tests for started, not connected: a socket that is listening or still connecting is neither
// disconnected nor connected.
bool DQSocket::isDisconnected() const { return !(flags() & kStarted); }
bool DQSocket::isConnected() const { return flags() & kConnected; }
bool DQSocket::isSecure() const { return flags() & kSecured; }

void DQSocket::performBlock(const std::function<void()>& block) { runSync(block); }

// ---------------------------------------------------------------- interfaces

bool DQSocket::interfaceAddresses(const std::string& description, uint16_t port, Bytes& address4, Bytes& address6,
                                  Error* error) const {
    std::string interface = description;
    // The interface may carry a port, used only when the port argument is 0: "en1:8080" with 0
    // gives en1 and 8080, with 9000 it gives en1 and 9000. A number outside 1 to 65535 counts as
    // 0.
    if (auto colon = description.find(':'); colon != std::string::npos) {
        interface = description.substr(0, colon);
        if (port == 0) {
            long value = std::strtol(description.c_str() + colon + 1, nullptr, 10);
            port = value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
        }
    }
    if (interface.empty()) {
        // No interface means all of them, in both address families.
        address4 = SocketAddress::ipv4("0.0.0.0", port);
        address6 = SocketAddress::ipv6("::", port);
    } else if (interface == "localhost" || interface == "loopback") {
        address4 = SocketAddress::ipv4("127.0.0.1", port);
        address6 = SocketAddress::ipv6("::1", port);
    } else {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            for (ifaddrs* i = list; i; i = i->ifa_next) {
                // The system may list an interface without an address.
                if (!i->ifa_addr) continue;
                Bytes address = SocketAddress::fromSockaddr(i->ifa_addr);
                // The text may be an interface name or a numeric address. The first match in each
                // family is kept, as the later tests for an empty address show.
                bool named = interface == i->ifa_name || SocketAddress::host(address) == interface;
                if (!named) continue;
                if (SocketAddress::isIPv4(address) && address4.empty()) address4 = SocketAddress::withPort(address, port);
                if (SocketAddress::isIPv6(address) && address6.empty()) address6 = SocketAddress::withPort(address, port);
            }
            ::freeifaddrs(list);
        }
    }
    // One family is enough unless it is the disabled one: an interface with only an IPv4 address
    // passes normally but fails under kIPv4Off.
    const char* problem = nullptr;
    if (address4.empty() && address6.empty())
        problem = "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address.";
    else if ((config_ & kIPv4Off) && address6.empty())
        problem = "IPv4 has been disabled and specified interface doesn't support IPv6.";
    else if ((config_ & kIPv6Off) && address4.empty())
        problem = "IPv6 has been disabled and specified interface doesn't support IPv4.";
    if (problem && error) *error = makeError(BadParamError, problem);
    return !problem;
}

// ---------------------------------------------------------------- listening

bool DQSocket::acceptOnPort(uint16_t port, Error* error) { return acceptOnInterface("", port, error); }

// Listens on IPv4 and IPv6 side by side where both are available. The sources and kStarted are set
// only after the listeners have been created, so a refused or failed call leaves the socket
// unstarted.
bool DQSocket::acceptOnInterface(const std::string& interface, uint16_t port, Error* error) {
    bool result = false;
    runSync([&] {
        const char* problem = nullptr;
        if (delegate_.expired()) problem = "Attempting to accept without a delegate. Set a delegate first.";
        else if (!delegateQueue_) problem = "Attempting to accept without a delegate queue. Set a delegate queue first.";
        else if ((config_ & kIPv4Off) && (config_ & kIPv6Off))
            problem = "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.";
        else if (flags_ & kStarted)
            problem = "Attempting to accept while connected or accepting connections. Disconnect first.";
        if (problem) {
            if (error) *error = makeError(BadConfigError, problem);
            return;
        }
        readQueue_.clear();
        writeQueue_.clear();
        Bytes address4, address6;
        if (!interfaceAddresses(interface, port, address4, address6, error)) return;
        if (config_ & kIPv4Off) address4.clear();
        if (config_ & kIPv6Off) address6.clear();
        Error failure;
        std::shared_ptr<platform::SocketListener> listener4, listener6;
        if (!address4.empty() && !(listener4 = platform::SocketListener::create(address4, &failure))) {
            if (error) *error = failure;
            return;
        }
        if (!address6.empty()) {
            // With port 0 the system chooses a port for IPv4, and IPv6 then asks for that same
            // one, so both answer on a single number. If IPv4 was given 50000, IPv6 is bound to
            // 50000 too.
            if (listener4 && SocketAddress::port(address6) == 0)
                address6 = SocketAddress::withPort(address6, listener4->port());
            listener6 = platform::SocketListener::create(address6, &failure);
            // These two codes mean that the machine has no usable IPv6. That is accepted while
            // IPv4 is listening; any other failure closes the IPv4 listener and fails the call.
            bool familyMissing = failure.code == EAFNOSUPPORT || failure.code == EADDRNOTAVAIL;
            if (!listener6 && !(listener4 && familyMissing)) {
                if (listener4) listener4->close();
                if (error) *error = failure;
                return;
            }
        }
        // The listeners do not keep the socket alive. A connection arriving after it has gone is
        // closed at once, as nobody else would own the descriptor.
        std::weak_ptr<DQSocket> weak = weak_from_this();
        for (auto [listener, ipv6] : {std::pair{listener4, false}, std::pair{listener6, true}}) {
            if (!listener) continue;
            // Copied by name: clang 14 cannot capture a structured binding.
            listener->setAcceptHandler([weak, ipv6 = ipv6](int fd) {
                if (auto self = weak.lock()) self->doAccept(fd, ipv6);
                else ::close(fd);
            });
            listener->scheduleOnQueue(socketQueue_);
            listener->start();
        }
        accept4Source_ = listener4;
        accept6Source_ = listener6;
        flags_ |= kStarted;
        result = true;
    });
    return result;
}

void DQSocket::doAccept(int fd, bool ipv6) {
    auto queue = delegateQueue_;
    if (!queue) {
        ::close(fd);  // nobody to hand the connection to
        return;
    }
    auto self = shared_from_this();
    std::weak_ptr<DQSocketDelegate> weakDelegate = delegate_;
    // The delegate chooses the new socket's queue, so this part must run on the delegate queue.
    queue->async([self, weakDelegate, queue, fd, ipv6] {
        auto delegate = weakDelegate.lock();
        auto socketQueue = delegate ? delegate->newSocketQueueForConnectionFromAddress(SocketAddress::peerOf(fd), *self)
                                    : nullptr;
        // A null queue lets the new socket create its own. It is built even when the delegate has
        // gone: the block queued below then holds the last reference, and the socket's destruction
        // closes the descriptor.
        auto accepted = std::make_shared<DQSocket>(weakDelegate, queue, socketQueue);
        // Queued before the delegate hears of the socket, so on a serial queue anything the
        // delegate asks of it runs after the stream exists.
        accepted->socketQueue_->async([accepted, fd, ipv6] {
            (ipv6 ? accepted->socket6FD_ : accepted->socket4FD_) = fd;
            accepted->flags_ |= kStarted | kConnected;
            accepted->setUpStream(fd);
        });
        if (delegate) delegate->socketDidAcceptNewSocket(*self, accepted);
    });
}

// ---------------------------------------------------------------- connecting

bool DQSocket::preConnect(const std::string& interface, Error* error) {
    // The checks shared by the connect calls, to be run on the socket queue. It does not set
    // kStarted; the callers do so once nothing can refuse the attempt any more.
    const char* problem = nullptr;
    if (delegate_.expired()) problem = "Attempting to connect without a delegate. Set a delegate first.";
    else if (!delegateQueue_) problem = "Attempting to connect without a delegate queue. Set a delegate queue first.";
    else if (flags_ & kStarted)
        problem = "Attempting to connect while connected or accepting connections. Disconnect first.";
    else if ((config_ & kIPv4Off) && (config_ & kIPv6Off))
        problem = "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.";
    if (problem) {
        if (error) *error = makeError(BadConfigError, problem);
        return false;
    }
    // Local addresses of an earlier attempt are dropped, so a call without an interface leaves the
    // choice to the system.
    connectInterface4_.reset();
    connectInterface6_.reset();
    if (!interface.empty()) {
        Bytes address4, address6;
        // Port 0 leaves the local port to the system, unless the interface text names one, as
        // "en1:5000" does.
        if (!interfaceAddresses(interface, 0, address4, address6, error)) return false;
        if (!address4.empty()) connectInterface4_ = address4;
        if (!address6.empty()) connectInterface6_ = address6;
    }
    readQueue_.clear();
    writeQueue_.clear();
    return true;
}

bool DQSocket::connectToHost(const std::string& host, uint16_t port, Error* error) {
    return connectToHost(host, port, "", -1.0, error);
}

bool DQSocket::connectToHost(const std::string& host, uint16_t port, double timeout, Error* error) {
    return connectToHost(host, port, "", timeout, error);
}

// True means only that the attempt has begun; its outcome comes later through the delegate. A
// negative timeout sets no deadline, and the form without a timeout passes -1.
bool DQSocket::connectToHost(const std::string& host, uint16_t port, const std::string& interface, double timeout,
                             Error* error) {
    bool result = false;
    runSync([&] {
        if (host.empty()) {
            if (error)
                *error = makeError(BadParamError,
                                   "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
            return;
        }
        if (!preConnect(interface, error)) return;
        flags_ |= kStarted;
        auto self = shared_from_this();
        // Remembered so that a lookup finishing after this attempt has ended can be recognised and
        // dropped.
        int index = connectIndex_;
        // getaddrinfo blocks; on the socket queue it would hold up everything else, the time-out
        // included. The block keeps the socket alive until the lookup returns.
        DispatchQueue::global()->async([self, index, host, port] { self->lookup(index, host, port); });
        // Started together with the lookup, so the time limit covers name resolution as well as
        // the connection itself.
        startConnectTimeout(timeout);
        result = true;
    });
    return result;
}

bool DQSocket::connectToAddress(const Bytes& address, Error* error) { return connectToAddress(address, "", -1.0, error); }

bool DQSocket::connectToAddress(const Bytes& address, double timeout, Error* error) {
    return connectToAddress(address, "", timeout, error);
}

bool DQSocket::connectToAddress(const Bytes& address, const std::string& interface, double timeout, Error* error) {
    bool result = false;
    runSync([&] {
        bool v6 = SocketAddress::isIPv6(address), v4 = SocketAddress::isIPv4(address);
        const char* problem = nullptr;
        if (!v4 && !v6) problem = "A valid IPv4 or IPv6 address was not given";
        else if (v4 && (config_ & kIPv4Off)) problem = "IPv4 has been disabled and an IPv4 address was passed.";
        else if (v6 && (config_ & kIPv6Off)) problem = "IPv6 has been disabled and an IPv6 address was passed.";
        if (problem) {
            if (error) *error = makeError(BadParamError, problem);
            return;
        }
        if (!preConnect(interface, error)) return;
        // A stream that cannot be created is reported through the return value and error. kStarted
        // is not yet set, so there is nothing to disconnect.
        if (!connectWithAddresses(v4 ? address : Bytes{}, v6 ? address : Bytes{}, error)) return;
        flags_ |= kStarted;
        startConnectTimeout(timeout);
        result = true;
    });
    return result;
}

// Runs off the socket queue: "localhost" and "loopback" never reach the resolver.
void DQSocket::lookup(int index, const std::string& host, uint16_t port) {
    Bytes address4, address6;
    std::optional<Error> failure;
    if (host == "localhost" || host == "loopback") {
        address4 = SocketAddress::ipv4("127.0.0.1", port);
        address6 = SocketAddress::ipv6("::1", port);
    } else {
        addrinfo hints{};
        // Asks for both families; the loop below keeps the first address of each, in the
        // resolver's order.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* results = nullptr;
        // Room enough: the longest port, 65535, takes five digits and the closing zero.
        char portText[8];
        std::snprintf(portText, sizeof portText, "%hu", port);
        int status = ::getaddrinfo(host.c_str(), portText, &hints, &results);
        if (status != 0) {
            failure = gaiError(status);
        } else {
            for (addrinfo* r = results; r; r = r->ai_next) {
                Bytes address = SocketAddress::fromSockaddr(r->ai_addr);
                if (SocketAddress::isIPv4(address) && address4.empty()) address4 = address;
                if (SocketAddress::isIPv6(address) && address6.empty()) address6 = address;
            }
            ::freeaddrinfo(results);
            // An answer without an IPv4 or IPv6 address counts as a failed lookup, so the success
            // path has at least one address.
            if (address4.empty() && address6.empty()) failure = gaiError(EAI_FAIL);
        }
    }
    auto self = shared_from_this();
    socketQueue_->async([self, index, failure, address4, address6] {
        // The attempt was ended, by a disconnect or the time-out, while the resolver was busy. A
        // newer attempt may be running, so the late answer must not touch the state.
        if (index != self->connectIndex_) return;
        if (failure) {
            self->endConnectTimeout();
            self->closeWithError(failure);
        } else {
            self->lookupDidSucceed(index, address4, address6);
        }
    });
}

void DQSocket::lookupDidSucceed(int, const Bytes& address4, const Bytes& address6) {
    // The caller already has its true from connectToHost, so from here on a failure can be told
    // only by closing with an error.
    if ((config_ & kIPv4Off) && address6.empty()) {
        closeWithError(makeError(OtherError, "IPv4 has been disabled and DNS lookup found no IPv6 address."));
        return;
    }
    if ((config_ & kIPv6Off) && address4.empty()) {
        closeWithError(makeError(OtherError, "IPv6 has been disabled and DNS lookup found no IPv4 address."));
        return;
    }
    Error error;
    // The address of a disabled family is blanked, so it cannot be chosen in the next step.
    if (!connectWithAddresses((config_ & kIPv4Off) ? Bytes{} : address4, (config_ & kIPv6Off) ? Bytes{} : address6,
                              &error))
        closeWithError(error);
}

// The stream connects without blocking; its open (or failure) comes back on the socket queue.
bool DQSocket::connectWithAddresses(const Bytes& address4, const Bytes& address6, Error* error) {
    // IPv4 wins when both are present, unless kPreferIPv6 is set; with a single address that one
    // is used. Only the chosen address is tried.
    bool useIPv6 = ((config_ & kPreferIPv6) && !address6.empty()) || address4.empty();
    const Bytes& address = useIPv6 ? address6 : address4;
    const auto& interface = useIPv6 ? connectInterface6_ : connectInterface4_;
    auto stream = platform::SocketStream::createToAddress(address, interface);
    if (!stream) {
        if (error) *error = errnoError(ENOMEM, "Error in socket() function");
        return false;
    }
    stream_ = stream;
    std::weak_ptr<DQSocket> weak = weak_from_this();
    int index = connectIndex_;
    // The handler holds the stream, and the stream holds the handler. closeWithError breaks this
    // ring by clearing both clients.
    auto client = [weak, stream, index](StreamEvent event) {
        auto self = weak.lock();
        // Compared by identity, so an event left over from an earlier stream cannot act on the
        // present one.
        if (!self || self->stream_ != stream) return;
        // Until the connection stands, an event can only settle the attempt: open or error, with
        // others ignored. Afterwards events go to onStreamEvent.
        if (!(self->flags_ & kConnected)) {
            if (index != self->connectIndex_) return;
            if (event == StreamEvent::OpenCompleted) self->didConnect(index);
            else if (event == StreamEvent::ErrorOccurred)
                self->closeWithError(errnoError(static_cast<int>(stream->error()->code), "Error in connect() function"));
            return;
        }
        self->onStreamEvent(event);
    };
    stream->setReadClient(client);
    stream->setWriteClient(client);
    stream->scheduleOnQueue(socketQueue_);
    stream->open();
    return true;
}

void DQSocket::didConnect(int index) {
    if (index != connectIndex_) return;
    // A connection seen after the deadline is the time-out, whichever block ran first.
    if (connectTimer_ && platform::Clock::now() >= connectDeadline_) {
        endConnectTimeout();
        closeWithError(makeError(ConnectTimeoutError));
        return;
    }
    // Set before the attempt is ended, because from then on the stream handler goes by this flag
    // and no longer by the index.
    flags_ |= kConnected;
    endConnectTimeout();
    int fd = stream_->nativeSocket();
    (SocketAddress::isIPv6(SocketAddress::peerOf(fd)) ? socket6FD_ : socket4FD_) = fd;
    Bytes peer = SocketAddress::peerOf(fd);
    std::string host = SocketAddress::host(peer).value_or("");
    uint16_t port = SocketAddress::port(peer);
    // Queued before any read or write is started, so the delegate hears of the connection ahead of
    // their results.
    notifyDelegate([host, port](DQSocketDelegate& d, DQSocket& s) { d.socketDidConnectToHost(s, host, port); });
    // Whatever was queued while connecting can start now.
    maybeDequeueRead();
    maybeDequeueWrite();
}

// Takes a descriptor that is already connected, so there is no attempt to time or settle: the
// caller has set kConnected, and events go straight to onStreamEvent.
void DQSocket::setUpStream(int fd) {
    stream_ = platform::SocketStream::createWithNativeSocket(fd, true);
    std::weak_ptr<DQSocket> weak = weak_from_this();
    auto stream = stream_;
    auto client = [weak, stream](StreamEvent event) {
        auto self = weak.lock();
        if (self && self->stream_ == stream) self->onStreamEvent(event);
    };
    stream_->setReadClient(client);
    stream_->setWriteClient(client);
    stream_->scheduleOnQueue(socketQueue_);
    stream_->open();
    maybeDequeueRead();
    maybeDequeueWrite();
}

void DQSocket::startConnectTimeout(double timeout) {
    if (timeout < 0) return;
    // The delayed block is not withdrawn from the queue. Instead it shares this token, which
    // endConnectTimeout turns false, and a block that finds it false does nothing.
    auto token = std::make_shared<bool>(true);
    connectTimer_ = token;
    const platform::Duration length = platform::Timeout::length(platform::seconds(timeout));
    // Kept as well as the timer, because didConnect compares the clock with it when the open event
    // runs before the delayed block.
    connectDeadline_ = platform::Clock::deadlineAfter(length);
    std::weak_ptr<DQSocket> weak = weak_from_this();
    socketQueue_->after(length, [weak, token] {
        auto self = weak.lock();
        if (!self || !*token) return;
        self->endConnectTimeout();
        self->closeWithError(makeError(ConnectTimeoutError));
    });
}

// Ends the whole attempt, not just its timer: raising connectIndex_ makes pending lookups and
// stream events stale. It may run twice: an attempt begun at index 3 that times out leaves 5, once
// from the timer block and once from closeWithError.
void DQSocket::endConnectTimeout() {
    if (connectTimer_) *connectTimer_ = false;
    connectTimer_.reset();
    ++connectIndex_;
    connectInterface4_.reset();
    connectInterface6_.reset();
}

// ---------------------------------------------------------------- closing

void DQSocket::closeWithError(const std::optional<Error>& error, bool tellDelegate) {
    // Runs on the socket queue, or in the destructor. Pending operations are ended and dropped
    // before the stream goes, so none is left to work on a closed one.
    endConnectTimeout();
    endCurrentRead();
    endCurrentWrite();
    readQueue_.clear();
    writeQueue_.clear();
    preBuffer_.reset();
    if (stream_) {
        // The clients are cleared before closing, so the close itself cannot bring an event back
        // into this socket.
        stream_->setReadClient(nullptr);
        stream_->setWriteClient(nullptr);
        stream_->close();  // closes the descriptor
        stream_.reset();
    }
    for (auto* source : {&accept4Source_, &accept6Source_}) {
        if (*source) (*source)->close();
        source->reset();
    }
    socket4FD_ = socket6FD_ = -1;
    // Read before the flags are cleared. A socket that never started, or is closed a second time,
    // therefore sends no disconnect message.
    bool wasStarted = flags_ & kStarted;
    // Also clears the connected flag and the close-after requests, so a new connect starts from a
    // clean state.
    flags_ = 0;
    if (wasStarted && tellDelegate)
        notifyDelegate([error](DQSocketDelegate& d, DQSocket& s) { d.socketDidDisconnectWithError(s, error); });
}

void DQSocket::disconnect() {
    // The socket is closed when this returns, but the delegate's message comes later, on its own
    // queue, without an error.
    runSync([this] {
        if (flags_ & kStarted) closeWithError(std::nullopt);
    });
}

void DQSocket::disconnectAfterReading() {
    auto self = shared_from_this();
    socketQueue_->async([self] {
        if (!(self->flags_ & kStarted)) return;
        // New operations are barred first, so that the remaining reads can run out. With none
        // left, maybeClose closes at once.
        self->flags_ |= kNoNewIO | kCloseAfterReads;
        self->maybeClose();
    });
}

void DQSocket::disconnectAfterWriting() {
    auto self = shared_from_this();
    // Queued even from the socket queue itself, so on a serial queue work submitted there earlier
    // is in place before the check.
    socketQueue_->async([self] {
        if (!(self->flags_ & kStarted)) return;
        self->flags_ |= kNoNewIO | kCloseAfterWrites;
        self->maybeClose();
    });
}

void DQSocket::disconnectAfterReadingAndWriting() {
    auto self = shared_from_this();
    socketQueue_->async([self] {
        if (!(self->flags_ & kStarted)) return;
        // With both requests set, maybeClose waits for the reads and the writes to finish,
        // whichever ends first.
        self->flags_ |= kNoNewIO | kCloseAfterReads | kCloseAfterWrites;
        self->maybeClose();
    });
}

// Checks once and does not wait, so it has to be called again whenever an operation finishes.
void DQSocket::maybeClose() {
    bool reads = flags_ & kCloseAfterReads, writes = flags_ & kCloseAfterWrites;
    if (!reads && !writes) return;
    // An empty queue is not enough, since the operation in progress is held apart from it. With
    // both requests set, no reads left and one write under way, the socket stays open.
    bool readsDone = readQueue_.empty() && !currentRead_;
    bool writesDone = writeQueue_.empty() && !currentWrite_;
    if ((!reads || readsDone) && (!writes || writesDone)) closeWithError(std::nullopt);
}

}  // namespace pos
