/*
 * Plays the remote end of a TCP connection on the loopback interface, following a scripted list of
 * steps. The constructor listens and starts a thread, which accepts one client, runs the steps in
 * order and then marks itself finished. Received bytes accumulate under a mutex so that the test
 * can read them meanwhile. Destruction interrupts whatever the thread is blocked in, joins it and
 * only then closes the sockets.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {

LoopbackPeer::LoopbackPeer(std::vector<Step> script) : script_(std::move(script)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A fixed receive buffer (set before listening, so the accepted socket has it): the kernel
    // then takes only so much from a client the script never reads from.
    int receiveBuffer = 128 * 1024;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listenFd_, 4);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The port was left at zero for bind, so the kernel chose a free one, which getsockname has
    // just read back.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

// The flag goes up before the shutdowns, so a thread woken from accept, recv or a pause finds it
// set. Closing waits for the join, as the thread may still be using the descriptors.
LoopbackPeer::~LoopbackPeer() {
    stopCondition_.lock();
    stopping_ = true;
    stopCondition_.broadcast();
    stopCondition_.unlock();
    ::shutdown(listenFd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listenFd_);
}

platform::Bytes LoopbackPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void LoopbackPeer::pauseFor(platform::Duration duration) {
    auto deadline = platform::Clock::deadlineAfter(duration);
    stopCondition_.lock();
    // Short slices: the stop request is seen within one even if its signal is missed.
    while (!stopping_ && platform::Clock::now() < deadline)
        stopCondition_.waitUntil(std::min(deadline, platform::Clock::deadlineAfter(platform::milliseconds(10))));
    stopCondition_.unlock();
}

// Returns false once the stream has ended or failed. The lock is taken only after recv, so a
// blocked read holds up neither received() nor the destructor.
bool LoopbackPeer::receiveSome() {
    uint8_t chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), chunk, chunk + n);
    return true;
}

void LoopbackPeer::run() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        // If the destructor looked before fd_ was set, it had nothing to shut down, so the thread
        // does it here.
        if (stopping_ && fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    if (fd < 0) {
        finished_ = true;
        return;
    }
    for (const Step& step : script_) {
        if (stopping_) break;
        switch (step.kind) {
        case Step::Send: ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL); break;
        case Step::Pause: pauseFor(step.pause); break;
        case Step::Read:
            // The count is a total since the connection began: Read 5 followed by Read 8 waits for
            // only 3 more bytes.
            while (received().size() < step.count && receiveSome()) {
            }
            break;
        case Step::Close: ::shutdown(fd, SHUT_RDWR); break;
        case Step::CloseWrite: ::shutdown(fd, SHUT_WR); break;
        case Step::Echo: {
            // Starting from zero also sends back what earlier Read steps took: with 4 bytes
            // already held and 6 arriving, the first send carries 10.
            size_t echoed = 0;
            while (receiveSome()) {
                platform::Bytes all = received();
                ::send(fd, all.data() + echoed, all.size() - echoed, MSG_NOSIGNAL);
                echoed = all.size();
            }
            break;
        }
        }
    }
    finished_ = true;
}

}  // namespace testsupport
