/*
 * Runs a blocking listen call on its own thread and ends it reliably. The thread sets a shared
 * flag once the call returns; start spins until the server reports running or the flag is set, and
 * stop repeats its request until the flag is set, then joins. A running loop needs stop before
 * destruction, because the destructor only joins and would wait for a loop nobody ended.
 */
#include "sim/support/ListenThread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/Clock.h"

namespace sim {

namespace {

void knockOn(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton reads only numeric addresses, so "localhost" is mapped by hand; with other host
    // names no connection is attempted.
    if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &address.sin_addr) == 1)
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
}

}  // namespace

ListenThread::~ListenThread() {
    if (thread_.joinable()) thread_.join();
}

void ListenThread::start(std::function<void()> listen, const std::function<bool()>& isRunning) {
    ended_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([listen = std::move(listen), ended = ended_] {
        listen();
        ended->store(true);
    });
    while (!isRunning() && !ended_->load()) std::this_thread::yield();
}

void ListenThread::stop(const std::function<void()>& stopServer, const std::string& host, int port) {
    if (!thread_.joinable()) return;
    while (!ended_->load()) {
        stopServer();
        // The request may have ended the loop already, and then neither a knock nor a pause is
        // needed.
        if (ended_->load()) break;
        knockOn(host, port);
        platform::Clock::sleepFor(platform::milliseconds(2));
    }
    thread_.join();
}

}  // namespace sim
