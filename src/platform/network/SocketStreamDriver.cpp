// What moves a socket stream's bytes: the loop's watch on the socket or the worker's poll loop.
#include "platform/network/SocketStreamState.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "platform/foundation/Thread.h"

namespace platform {

short SocketStream::State::watchedEvents() const {
    if (phase == Phase::Connecting) return POLLOUT;
    short events = 0;
    if (wantsRawInput()) events |= POLLIN;
    if (!rawOut.empty()) events |= POLLOUT;
    return events;
}

// Puts the socket's watch on `target`; false when there is none or it has ended.
bool SocketStream::State::watchFrom(const std::shared_ptr<RunLoop>& target) {
    if (!target) return false;
    if (watch && target == ioLoop) return true;
    std::weak_ptr<State> weak = weak_from_this();
    auto made = target->watchDescriptor(fd, watchedEvents(), [weak](short seen) {
        if (auto self = weak.lock()) self->onReady(seen);
    });
    if (!made) return false;
    stopWatching();
    watch = std::move(made);
    ioLoop = target;
    return true;
}

void SocketStream::State::stopWatching() {
    if (watch) watch->cancel();
    watch.reset();
    ioLoop.reset();
}

// Once open, and when the schedule changes while open: the loop scheduled on moves the
// bytes, or else a pooled worker does. A worker, once started, keeps the stream.
void SocketStream::State::chooseDriver() {
    if (phase != Phase::Open || pollEnded) return;
    if (!loop && !queue && watch) return;  // unscheduled: the bytes go on moving where they did
    if (watchFrom(loop)) {
        service();
        return;
    }
    stopWatching();
    startWorker(false);
}

// After the schedule changed.
void SocketStream::State::rescheduled() {
    if (phase == Phase::Connecting && watch) {
        if (loop) watchFrom(loop);  // a queue takes over once connected
        return;
    }
    chooseDriver();
}

// On the watching loop's thread: the socket is ready.
void SocketStream::State::onReady(short seen) {
    std::lock_guard lock(mutex);
    if (!watch) return;
    if (seen & POLLNVAL) {
        // The descriptor was closed under the stream (one it was given and does not own):
        // a poll would report it again at once, for ever.
        stopWatching();
        fail(posixError(EBADF));
        signal();
        return;
    }
    if (phase == Phase::Connecting) {
        finishConnect();
        return;
    }
    if (phase != Phase::Open) return;
    if (seen & (POLLIN | POLLHUP | POLLERR)) receive();
    if ((seen & POLLOUT) && !error && !rawOut.empty()) transmit();
    service();
}

// What one turn of the worker's poll loop does, from the loop's thread: moves the bytes,
// sends what the socket takes at once, tells the client and watches for what is owed.
void SocketStream::State::service() {
    pump();
    if (!rawOut.empty() && !error) transmit();
    signal();
    if (error) {
        stopWatching();
        return;
    }
    if (watch) watch->setEvents(watchedEvents());
}

void SocketStream::State::startWorker(bool connectFirst) {
    if (!wakeWorker.open()) {
        resolving = false;
        fail(posixError(errno));
        signal();
        return;
    }
    pollEnded = std::make_shared<Semaphore>();
    DispatchQueue::global()->async([state = shared_from_this(), connectFirst, ended = pollEnded]() mutable {
        state->runOnWorker(connectFirst);
        // Let go before close returns: the worker must not be the one that destroys the
        // stream's TLS objects later, perhaps while the process is already ending.
        state.reset();
        ended->signal();
    });
}

void SocketStream::State::receive() {
    uint8_t chunk[kChunk];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n > 0) {
        if (tls == Tls::Handshaking || tls == Tls::Secure) BIO_write(rbio, chunk, static_cast<int>(n));
        else in.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
        rawEOF = true;
        if (rbio && tls != Tls::Off && tls != Tls::Pending) BIO_set_mem_eof_return(rbio, 0);
        else inEOF = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        failTransport(errno);
    }
}

void SocketStream::State::transmit() {
    ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL);
    if (n > 0) rawOut.consume(static_cast<size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failTransport(errno);
}

// A connection lost during the handshake is reported as the handshake's abort.
void SocketStream::State::failTransport(int code) {
    bool lost = code == EPIPE || code == ECONNRESET;
    if (lost && tls == Tls::Handshaking)
        fail({StreamErrorDomain::SSL, sslstatus::ClosedAbort, "connection closed during the TLS handshake"});
    else
        fail(posixError(code));
}

// The poll loop on the worker that took it, which is named after the stream meanwhile
// (a pool worker already runs on every core the process may use).
void SocketStream::State::runOnWorker(bool connectFirst) {
    const std::string workerName = Thread::currentName();
    Thread::setCurrentName("SocketStream");
    {
        std::lock_guard lock(mutex);
        pollThread = std::this_thread::get_id();
    }
    run(connectFirst);
    Thread::setCurrentName(workerName);
}

void SocketStream::State::run(bool connectFirst) {
    if (connectFirst) connectPhase();
    while (true) {
        pollfd fds[2] = {{-1, 0, 0}, {wakeWorker.fd(), POLLIN, 0}};
        {
            std::lock_guard lock(mutex);
            if (phase != Phase::Open) return;
            pump();
            signal();
            if (error) return;
            short events = 0;
            if (wantsRawInput()) events |= POLLIN;
            if (!rawOut.empty()) events |= POLLOUT;
            if (events) fds[0] = {fd, events, 0};
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            std::lock_guard lock(mutex);
            fail(posixError(errno));
            continue;
        }
        if (fds[1].revents) wakeWorker.drain();
        std::lock_guard lock(mutex);
        if (phase != Phase::Open) return;
        if (fds[0].revents & POLLNVAL) {
            fail(posixError(EBADF));  // closed under the stream: see onReady
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) receive();
        if ((fds[0].revents & POLLOUT) && !error) transmit();
    }
}

// Encrypts what the client wrote and sends as much as the socket takes without waiting.
void SocketStream::State::flushWrites() {
    if (error || phase != Phase::Open || !rawOut.empty()) return;
    if (tls == Tls::Off) {
        rawOut.append(out.front(), out.size());
        out.clear();
    } else if (tls == Tls::Secure) {
        while (!out.empty()) {
            int n = SSL_write(ssl, out.front(), static_cast<int>(std::min(out.size(), kChunk)));
            if (n <= 0) return;  // the poll thread retries and reports the failure
            out.consume(static_cast<size_t>(n));
        }
        drainTLSOutput();
    } else {
        return;
    }
    while (!rawOut.empty()) {
        ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            rawOut.consume(static_cast<size_t>(n));
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failTransport(errno);
            return;
        }
    }
}

// Best effort at close: what the client wrote and the TLS close notice go to the kernel.
void SocketStream::State::flushAtClose() {
    if (fd < 0 || error || phase == Phase::Idle) return;
    if (tls == Tls::Secure) {
        secureIO();
        SSL_shutdown(ssl);
        drainTLSOutput();
    } else if (tls == Tls::Off && !out.empty()) {
        rawOut.append(out.front(), out.size());
        out.clear();
    }
    while (!rawOut.empty()) {
        ssize_t n = ::send(fd, rawOut.front(), rawOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        rawOut.consume(static_cast<size_t>(n));
    }
}

}  // namespace platform
