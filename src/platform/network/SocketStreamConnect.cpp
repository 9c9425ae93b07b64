// A socket stream's connecting: on the worker after a name look-up, or watched from the loop.
#include "platform/network/SocketStreamState.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/network/SocketAddress.h"

namespace platform {

// A non-blocking socket with its connection to the address started (bound first to the
// interface address when one is given), or -1 with lastErrno. `pending` tells whether the
// connection is still under way.
int SocketStream::State::beginConnect(const addrinfo* address, int& lastErrno, bool& pending) {
    int s = ::socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (s < 0) {
        lastErrno = errno;
        return -1;
    }
    if (interfaceAddress) {
        sockaddr_storage local;
        socklen_t localLength = 0;
        int one = 1;
        if (SocketAddress::port(*interfaceAddress) != 0) ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (!SocketAddress::toSockaddr(*interfaceAddress, local, localLength) ||
            ::bind(s, reinterpret_cast<sockaddr*>(&local), localLength) != 0) {
            lastErrno = errno ? errno : EINVAL;
            ::close(s);
            return -1;
        }
    }
    pending = false;
    if (::connect(s, address->ai_addr, address->ai_addrlen) == 0) return s;
    if (errno != EINPROGRESS) {
        lastErrno = errno;
        ::close(s);
        return -1;
    }
    pending = true;
    return s;
}

// On the worker: connects, waiting for the connection or for close.
int SocketStream::State::connectTo(const addrinfo* address, int& lastErrno) {
    bool pending = false;
    const int s = beginConnect(address, lastErrno, pending);
    if (s < 0 || !pending) return s;
    while (true) {
        pollfd fds[2] = {{s, POLLOUT, 0}, {wakeWorker.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        {
            std::lock_guard lock(mutex);
            if (phase == Phase::Closed) break;
        }
        if (fds[0].revents) {
            int soError = 0;
            socklen_t length = sizeof soError;
            ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &length);
            if (soError == 0) return s;
            lastErrno = soError;
            break;
        }
        wakeWorker.drain();
    }
    ::close(s);
    return -1;
}

void SocketStream::State::connectPhase() {
    if (address) {
        connectToAddress();
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
    {
        std::lock_guard lock(mutex);
        resolving = false;
        if (phase == Phase::Closed) {
            if (addresses) freeaddrinfo(addresses);
            return;
        }
        if (status != 0) {
            fail({StreamErrorDomain::NetDB, status, gai_strerror(status)});
            signal();
            return;
        }
    }
    int lastErrno = ECONNREFUSED;
    int s = -1;
    for (addrinfo* a = addresses; a && s < 0; a = a->ai_next) s = connectTo(a, lastErrno);
    freeaddrinfo(addresses);
    connected(s, lastErrno);
}

void SocketStream::State::connectToAddress() {
    {
        std::lock_guard lock(mutex);
        resolving = false;
    }
    Candidate candidate;
    int lastErrno = EAFNOSUPPORT;
    int s = -1;
    if (Candidate::ofSocketAddress(*address, candidate)) {
        const addrinfo info = candidate.info();
        s = connectTo(&info, lastErrno);
    }
    connected(s, lastErrno);
}

void SocketStream::State::connected(int s, int lastErrno) {
    std::lock_guard lock(mutex);
    if (phase == Phase::Closed) {
        if (s >= 0) ::close(s);
        return;
    }
    if (s < 0) {
        fail(posixError(lastErrno));
        signal();
        return;
    }
    fd = s;
    becomeOpen();
}

void SocketStream::State::becomeOpen() {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    phase = Phase::Open;
    readOpenOwed = writeOpenOwed = true;
    signal();
}

// The addresses to connect to when they need no look-up: a socket address, or a host
// given as an IP address. False for a name, which a worker looks up.
bool SocketStream::State::takeNumericCandidates() {
    candidates.clear();
    nextCandidate = 0;
    if (address) {
        Candidate candidate;
        if (!Candidate::ofSocketAddress(*address, candidate)) return false;
        candidates.push_back(candidate);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        Candidate candidate{};
        if (a->ai_addrlen > sizeof candidate.storage) continue;
        std::memcpy(&candidate.storage, a->ai_addr, a->ai_addrlen);
        candidate.length = a->ai_addrlen;
        candidate.protocol = a->ai_protocol;
        candidates.push_back(candidate);
    }
    freeaddrinfo(found);
    return !candidates.empty();
}

// Starts connecting to the next address, watched from the loop; fails the stream when
// none is left.
void SocketStream::State::connectNextCandidate(const std::shared_ptr<RunLoop>& target) {
    while (nextCandidate < candidates.size()) {
        const addrinfo info = candidates[nextCandidate++].info();
        bool pending = false;
        const int s = beginConnect(&info, lastConnectErrno, pending);
        if (s < 0) continue;
        fd = s;
        if (!pending) {
            becomeOpen();
            chooseDriver();
            return;
        }
        if (watchFrom(target)) return;
        ::close(fd);
        fd = -1;
        lastConnectErrno = ECANCELED;  // the loop has ended
        break;
    }
    stopWatching();
    fail(posixError(lastConnectErrno));
    signal();
}

// The connection under way has an answer.
void SocketStream::State::finishConnect() {
    int soError = 0;
    socklen_t length = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
    if (soError == 0) {
        becomeOpen();
        chooseDriver();
        return;
    }
    lastConnectErrno = soError;
    const std::shared_ptr<RunLoop> target = loop ? loop : ioLoop;
    stopWatching();  // the watch is the failed socket's
    ::close(fd);
    fd = -1;
    connectNextCandidate(target);
}

}  // namespace platform
