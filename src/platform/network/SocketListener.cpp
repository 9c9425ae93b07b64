/*
 * Accepts TCP connections on a thread of its own and passes each descriptor to a handler on a run
 * loop or queue. The listener is a thin handle on a shared State, which the accept thread also
 * holds and which therefore outlives the handle if need be. create() binds and listens, a handler
 * and a target are set next, and start() launches the thread; connections accepted with no target
 * are closed. close() wakes the thread, waits for it and only then closes the socket.
 */
#include "platform/network/SocketListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/foundation/Thread.h"
#include "platform/foundation/WakeDescriptor.h"
#include "platform/network/SocketAddress.h"

namespace platform {

namespace {

Error errnoError(int code, const std::string& reason) {
    Error e{"NSPOSIXErrorDomain", code, std::strerror(code), {}};
    e.userInfo["NSLocalizedFailureReason"] = reason;
    return e;
}

}  // namespace

// The mutex guards closed, thread, the target and the handler. The accept loop reads fd without
// it, which works because close() joins the loop before changing fd.
struct SocketListener::State : std::enable_shared_from_this<State> {
    std::mutex mutex;
    int fd = -1;
    WakeDescriptor wake;  // ends the accept loop's poll
    bool closed = false;
    std::thread thread;
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<DispatchQueue> queue;
    AcceptHandler handler;

    // Covers a create() that fails after the socket was made, when no listener exists yet to close
    // it.
    ~State() {
        if (fd >= 0) ::close(fd);
    }

    // Owns the accepted descriptor until the handler takes it; each path without a handler closes
    // it, so none leaks.
    void deliver(int accepted) {
        std::shared_ptr<RunLoop> target;
        std::shared_ptr<DispatchQueue> targetQueue;
        {
            std::lock_guard lock(mutex);
            target = loop;
            targetQueue = queue;
        }
        if (!target && !targetQueue) {
            ::close(accepted);
            return;
        }
        std::weak_ptr<State> weak = weak_from_this();
        // The handler is looked up when the block runs, so one replaced or cleared since the
        // accept is honoured. It is called with the mutex free and may therefore call close() on
        // the listener.
        auto work = [weak, accepted] {
            auto self = weak.lock();
            AcceptHandler handler;
            if (self) {
                std::lock_guard lock(self->mutex);
                if (!self->closed) handler = self->handler;
            }
            if (handler) handler(accepted);
            else ::close(accepted);
        };
        if (target) target->post(std::move(work));
        else targetQueue->async(std::move(work));
    }

    void run() {
        Thread::beginCurrent("SocketListener");
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
            // An interrupted poll leaves revents at 0, so that round falls through and polls
            // again; other errors end the thread.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            {
                std::lock_guard lock(mutex);
                if (closed) return;
            }
            if (fds[1].revents) wake.drain();
            if (fds[0].revents & POLLIN) {
                // A failed accept is skipped and the loop goes on, so one lost connection does not
                // stop the listener.
                int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0) deliver(accepted);
            }
        }
    }
};

std::shared_ptr<SocketListener> SocketListener::create(const Bytes& address, Error* error) {
    sockaddr_storage storage;
    socklen_t length = 0;
    if (!SocketAddress::toSockaddr(address, storage, length)) {
        if (error) *error = errnoError(EAFNOSUPPORT, "Error in bind() function");
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (state->fd < 0) {
        if (error) *error = errnoError(errno, "Error in socket() function");
        return nullptr;
    }
    // Address reuse lets a restarted listener bind while connections of the former one linger in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(state->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Without this a wildcard IPv6 socket could also claim the IPv4 side and clash with an IPv4
    // listener on the same port.
    if (storage.ss_family == AF_INET6) ::setsockopt(state->fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(state->fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        if (error) *error = errnoError(errno, "Error in bind() function");
        return nullptr;
    }
    if (::listen(state->fd, 1024) != 0) {
        if (error) *error = errnoError(errno, "Error in listen() function");
        return nullptr;
    }
    state->wake.open();
    return std::shared_ptr<SocketListener>(new SocketListener(state));
}

SocketListener::~SocketListener() { close(); }

void SocketListener::setAcceptHandler(AcceptHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::move(handler);
}

void SocketListener::scheduleInRunLoop(std::shared_ptr<RunLoop> loop) {
    std::lock_guard lock(state_->mutex);
    // One target at a time: setting a queue or a loop clears the other.
    state_->queue.reset();
    state_->loop = std::move(loop);
}

void SocketListener::scheduleOnQueue(std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(state_->mutex);
    state_->loop.reset();
    state_->queue = std::move(queue);
}

void SocketListener::start() {
    std::lock_guard lock(state_->mutex);
    // A second start, or one after close(), does nothing. The thread's lambda holds a strong
    // pointer that keeps State alive while it runs.
    if (state_->closed || state_->thread.joinable()) return;
    state_->thread = std::thread([state = state_] { state->run(); });
}

void SocketListener::close() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->closed = true;
        // The thread is moved out so the join happens without the lock; run() takes that lock each
        // round, and joining under it would deadlock.
        thread = std::move(state_->thread);
        state_->handler = nullptr;
        state_->loop.reset();
        state_->queue.reset();
    }
    // Signalled after closed is set, so the woken loop sees it and returns.
    state_->wake.signal();
    if (thread.joinable()) {
        // A thread cannot join itself; detached, it finds closed set on its next round.
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
    std::lock_guard lock(state_->mutex);
    // Closing the descriptor after the join keeps its number from being reused while the loop
    // still polls it.
    if (state_->fd >= 0) ::close(state_->fd);
    state_->fd = -1;
}

int SocketListener::nativeSocket() const {
    std::lock_guard lock(state_->mutex);
    return state_->fd;
}

Bytes SocketListener::localAddress() const { return SocketAddress::localOf(nativeSocket()); }

// For a socket bound to port 0 this is the port the system picked; after close() it is 0.
uint16_t SocketListener::port() const {
    return SocketAddress::port(localAddress());
}

}  // namespace platform
