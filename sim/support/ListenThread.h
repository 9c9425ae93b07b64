#pragma once
// The thread that runs an HTTP server's accept loop, started and stopped without losing a stop.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sim {

class ListenThread {
public:
    ListenThread() = default;
    ListenThread(const ListenThread&) = delete;
    ListenThread& operator=(const ListenThread&) = delete;
    ~ListenThread();

    // Runs `listen` on the thread and returns once `isRunning` holds or the loop has ended: a stop
    // asked for before the loop began would be lost.
    void start(std::function<void()> listen, const std::function<bool()>& isRunning);
    // Asks the server to stop until its loop ends (a stop can race the loop's accept, so a
    // connection to host:port wakes it), then joins the thread.
    void stop(const std::function<void()>& stopServer, const std::string& host, int port);
    bool joinable() const { return thread_.joinable(); }

private:
    std::shared_ptr<std::atomic<bool>> ended_;
    std::thread thread_;
};

}  // namespace sim
