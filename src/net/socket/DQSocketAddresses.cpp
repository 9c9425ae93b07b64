// DQSocket's addresses and descriptors, the socket-queue test with its marked queues, and
// the class helpers that read the portable socket-address bytes.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "net/socket/DQSocket.h"
#include "platform/network/SocketAddress.h"

namespace pos {

using platform::Bytes;
using platform::DispatchQueue;
using platform::SocketAddress;

// ---------------------------------------------------------------- the socket queue

bool DQSocket::onSocketQueue() const {
    // The socket's own queue is tried first because that test needs no lock; only a miss goes on
    // to search the marked queues.
    if (socketQueue_->isCurrent()) return true;
    // The marked list has a mutex of its own because this test runs on whatever queue the caller
    // happens to be on, so the socket queue can't be what guards it.
    std::lock_guard lock(markedQueuesMutex_);
    return std::any_of(markedQueues_.begin(), markedQueues_.end(), [](const std::weak_ptr<DispatchQueue>& marked) {
        // Marks are held weakly, so marking a queue doesn't keep it alive, and one that has gone
        // away counts as not current.
        auto queue = marked.lock();
        return queue && queue->isCurrent();
    });
}

// A null queue is ignored. Expired entries are dropped on the way in so the list doesn't grow with
// dead queues. Duplicates are kept: marking the same queue twice leaves two entries.
void DQSocket::markSocketQueueTargetQueue(const std::shared_ptr<DispatchQueue>& queue) {
    if (!queue) return;
    std::lock_guard lock(markedQueuesMutex_);
    std::erase_if(markedQueues_, [](const std::weak_ptr<DispatchQueue>& marked) { return marked.expired(); });
    markedQueues_.push_back(queue);
}

// Removes every entry for the queue, so marks aren't counted: one unmark undoes two earlier marks.
// A null queue matches no live entry and just clears out the expired ones.
void DQSocket::unmarkSocketQueueTargetQueue(const std::shared_ptr<DispatchQueue>& queue) {
    std::lock_guard lock(markedQueuesMutex_);
    std::erase_if(markedQueues_, [&queue](const std::weak_ptr<DispatchQueue>& marked) {
        auto held = marked.lock();
        return !held || held == queue;
    });
}

// Both values are read in one runSync block, so the delegate and its queue belong together even if
// they are being replaced at the time. Either pointer may be null when the caller wants just one
// of them.
void DQSocket::getDelegate(std::weak_ptr<DQSocketDelegate>* delegate, std::shared_ptr<DispatchQueue>* queue) const {
    runSync([&] {
        if (delegate) *delegate = delegate_;
        if (queue) *queue = delegateQueue_;
    });
}

// ---------------------------------------------------------------- descriptors and addresses

int DQSocket::descriptor4() const {
    // A connection's own descriptor wins; a listening socket has none and falls back to its accept
    // source, and -1 means neither exists. These members are read without a lock, so call this on
    // the socket queue, as the callers below do through runSync or after testing onSocketQueue.
    if (socket4FD_ >= 0) return socket4FD_;
    return accept4Source_ ? accept4Source_->nativeSocket() : -1;
}

int DQSocket::descriptor6() const {
    if (socket6FD_ >= 0) return socket6FD_;
    return accept6Source_ ? accept6Source_->nativeSocket() : -1;
}

// Off the socket queue this answers -1 rather than waiting, which a caller can't tell from a
// socket with no descriptor. With both families open, IPv4 wins.
int DQSocket::socketFD() const {
    if (!onSocketQueue()) return -1;
    return descriptor4() >= 0 ? descriptor4() : descriptor6();
}

int DQSocket::socket4FD() const { return onSocketQueue() ? descriptor4() : -1; }
int DQSocket::socket6FD() const { return onSocketQueue() ? descriptor6() : -1; }

// Unlike socket4FD, this goes through runSync instead of refusing callers on other queues. It is
// true for a listening socket too, since descriptor4 includes the accept source.
bool DQSocket::isIPv4() const {
    bool result = false;
    runSync([&] { result = descriptor4() >= 0; });
    return result;
}

bool DQSocket::isIPv6() const {
    bool result = false;
    runSync([&] { result = descriptor6() >= 0; });
    return result;
}

namespace {

// SocketAddress answers empty for a descriptor of -1, so a socket without one reads nothing.
Bytes peerOfFirst(int fd4, int fd6) { return SocketAddress::peerOf(fd4 >= 0 ? fd4 : fd6); }
// The first argument wins unless it is negative, whatever its name says: callers choose the
// preferred family by the order in which they pass the two descriptors.
Bytes localOfFirst(int fd4, int fd6) { return SocketAddress::localOf(fd4 >= 0 ? fd4 : fd6); }

}  // namespace

// IPv4 is preferred when both descriptors exist. Only the address bytes are fetched inside
// runSync; turning them into text happens afterwards, off the shared state.
std::optional<std::string> DQSocket::connectedHost() const {
    Bytes address;
    runSync([&] { address = peerOfFirst(descriptor4(), descriptor6()); });
    return SocketAddress::host(address);
}

uint16_t DQSocket::connectedPort() const {
    Bytes address;
    runSync([&] { address = peerOfFirst(descriptor4(), descriptor6()); });
    return SocketAddress::port(address);
}

std::optional<std::string> DQSocket::localHost() const {
    Bytes address;
    runSync([&] { address = localOfFirst(descriptor4(), descriptor6()); });
    return SocketAddress::host(address);
}

uint16_t DQSocket::localPort() const {
    Bytes address;
    runSync([&] { address = localOfFirst(descriptor4(), descriptor6()); });
    return SocketAddress::port(address);
}

// The IPv6 descriptor is passed first here, the reverse of connectedHost and connectedPort, so a
// socket with both descriptors answers with its IPv6 address.
std::optional<Bytes> DQSocket::connectedAddress() const {
    Bytes address;
    runSync([&] { address = peerOfFirst(descriptor6(), descriptor4()); });
    // The address query reports failure as empty bytes; callers get that as an absent value
    // instead.
    if (address.empty()) return std::nullopt;
    return address;
}

std::optional<Bytes> DQSocket::localAddress() const {
    Bytes address;
    runSync([&] { address = localOfFirst(descriptor6(), descriptor4()); });
    if (address.empty()) return std::nullopt;
    return address;
}

// The accessors for a single family don't use runSync: off the socket queue they answer at once
// with no value, or port 0, just as they do when that family has no descriptor.
std::optional<std::string> DQSocket::connectedHost4() const {
    if (!onSocketQueue()) return std::nullopt;
    return SocketAddress::host(SocketAddress::peerOf(descriptor4()));
}

std::optional<std::string> DQSocket::connectedHost6() const {
    if (!onSocketQueue()) return std::nullopt;
    return SocketAddress::host(SocketAddress::peerOf(descriptor6()));
}

uint16_t DQSocket::connectedPort4() const {
    return onSocketQueue() ? SocketAddress::port(SocketAddress::peerOf(descriptor4())) : 0;
}

uint16_t DQSocket::connectedPort6() const {
    return onSocketQueue() ? SocketAddress::port(SocketAddress::peerOf(descriptor6())) : 0;
}

std::optional<std::string> DQSocket::localHost4() const {
    if (!onSocketQueue()) return std::nullopt;
    return SocketAddress::host(SocketAddress::localOf(descriptor4()));
}

std::optional<std::string> DQSocket::localHost6() const {
    if (!onSocketQueue()) return std::nullopt;
    return SocketAddress::host(SocketAddress::localOf(descriptor6()));
}

uint16_t DQSocket::localPort4() const {
    return onSocketQueue() ? SocketAddress::port(SocketAddress::localOf(descriptor4())) : 0;
}

uint16_t DQSocket::localPort6() const {
    return onSocketQueue() ? SocketAddress::port(SocketAddress::localOf(descriptor6())) : 0;
}

// ---------------------------------------------------------------- address bytes

std::string DQSocket::hostFromSockaddr4(const sockaddr_in& address) {
    // INET_ADDRSTRLEN already counts the terminating zero, so the longest dotted address fits.
    char text[INET_ADDRSTRLEN] = {0};
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return "";
    return text;
}

// Only the 16 address bytes are formatted, so a scope in sin6_scope_id doesn't show up in the
// text.
std::string DQSocket::hostFromSockaddr6(const sockaddr_in6& address) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (!inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text)) return "";
    return text;
}

// Ports sit in the structure in network order: the bytes 1F 90 come out as 8080 on any host.
uint16_t DQSocket::portFromSockaddr4(const sockaddr_in& address) { return ntohs(address.sin_port); }
uint16_t DQSocket::portFromSockaddr6(const sockaddr_in6& address) { return ntohs(address.sin6_port); }

// The bytes are length, family, port (network order), then the IPv4 address, or the flow
// label, IPv6 address and scope. Longer byte strings are read up to their form's length.
bool DQSocket::getHost(std::string* host, uint16_t* port, const Bytes& address) {
    // The size is tested before the family byte at index 1 is read, so empty or short input falls
    // through to false. The length byte at index 0 isn't consulted. The family is compared with
    // the portable constant, not with the host's AF_INET, which is why a native structure is
    // filled in field by field below.
    if (address.size() >= 16 && address[1] == SocketAddress::kFamilyIPv4) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        // The copied port stays in network order, as portFromSockaddr4 expects. For example, 1F 90
        // at offsets 2 and 3 and 7F 00 00 01 at offsets 4 to 7 give port 8080 and host 127.0.0.1.
        std::memcpy(&in.sin_port, address.data() + 2, 2);
        std::memcpy(&in.sin_addr, address.data() + 4, 4);
        if (host) *host = hostFromSockaddr4(in);
        if (port) *port = portFromSockaddr4(in);
        return true;
    }
    if (address.size() >= 28 && address[1] == SocketAddress::kFamilyIPv6) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        std::memcpy(&in6.sin6_port, address.data() + 2, 2);
        // Offsets 4 to 7 hold the flow label and 24 to 27 the scope; both are skipped, since
        // neither output needs them.
        std::memcpy(&in6.sin6_addr, address.data() + 8, 16);
        if (host) *host = hostFromSockaddr6(in6);
        if (port) *port = portFromSockaddr6(in6);
        return true;
    }
    // Neither output is written on this path, so a caller's earlier values survive a failed parse.
    return false;
}

std::optional<std::string> DQSocket::hostFromAddress(const Bytes& address) {
    std::string host;
    if (!getHost(&host, nullptr, address)) return std::nullopt;
    return host;
}

// Port 0 stands both for bytes that can't be read and for an address whose port really is 0; use
// getHost to tell them apart.
uint16_t DQSocket::portFromAddress(const Bytes& address) {
    uint16_t port = 0;
    return getHost(nullptr, &port, address) ? port : 0;
}

}  // namespace pos
