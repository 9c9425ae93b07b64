#pragma once
// A plain TCP peer on 127.0.0.1 for socket tests: accepts one connection and plays a script
// of sends, pauses, reads and a close on its own thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"

namespace testsupport {

class LoopbackPeer {
public:
    struct Step {
        enum Kind { Send, Pause, Read, Close, Echo, CloseWrite } kind;
        platform::Bytes bytes;         // Send
        platform::Duration pause{};    // Pause
        size_t count = 0;              // Read: bytes to wait for
    };
    static Step send(platform::Bytes bytes) { return {Step::Send, std::move(bytes), {}, 0}; }
    static Step send(const std::string& text) { return send(platform::Bytes(text.begin(), text.end())); }
    static Step pause(platform::Duration d) { return {Step::Pause, {}, d, 0}; }
    static Step read(size_t count) { return {Step::Read, {}, {}, count}; }
    static Step close() { return {Step::Close, {}, {}, 0}; }
    static Step closeWrite() { return {Step::CloseWrite, {}, {}, 0}; }  // half-close: keeps reading
    static Step echo() { return {Step::Echo, {}, {}, 0}; }  // echoes until the client closes

    explicit LoopbackPeer(std::vector<Step> script);
    ~LoopbackPeer();  // stops and joins

    uint16_t port() const { return port_; }
    platform::Bytes received() const;
    bool finished() const { return finished_; }

private:
    void run();
    bool receiveSome();
    void pauseFor(platform::Duration duration);

    std::vector<Step> script_;
    int listenFd_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    platform::Bytes received_;
    platform::Condition stopCondition_;
    std::thread thread_;
};

}  // namespace testsupport
