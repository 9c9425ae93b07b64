#pragma once
// The member system's HTTP/1.1 front: one thread polls every connection, reads each
// request head within fixed bounds (size, idle time, time to complete), hands complete
// requests to a few handler threads and writes one answer per connection, then closes.
// Slow or silent clients cost a socket each, never a thread; at the connection bound the one
// that has waited longest for its request makes room for a new one.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"

namespace sim {

class MemberHttpListener {
public:
    struct Limits {
        size_t maxRequestBytes = 16 * 1024;                          // head and body together
        platform::Duration idleTimeout = platform::seconds(10);      // no byte read or written
        platform::Duration requestTimeout = platform::seconds(30);   // from accept to a complete request
        size_t maxConnections = 512;                                 // then the slowest makes room
        int handlerThreads = 4;
    };
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> query;  // names and values percent-decoded
    };
    struct Reply {
        int status = 200;
        std::string contentType = "text/html;charset=UTF-8";
        std::string body;
    };
    using Handler = std::function<Reply(const Request&)>;

    MemberHttpListener(Handler handler, Limits limits);
    ~MemberHttpListener();

    // Binds (port 0 picks a free one) and starts serving; false when it cannot bind.
    bool start(const std::string& host, int port);
    // Closes the listening socket and every connection; waits for running handlers.
    void stop();
    int port() const { return port_; }
    // Connections accepted and not yet closed.
    size_t openConnections() const { return open_.load(); }

    // Reads the request line, the query and Content-Length from a head (without its blank
    // line); false for a head that is not "METHOD TARGET HTTP/..." or a bad length.
    static bool parseHead(const std::string& head, Request& request, size_t& contentLength);
    static std::string percentDecoded(const std::string& text);

private:
    struct Connection;
    struct Finished {
        uint64_t id;
        Reply reply;
    };

    void serve();
    void work();
    void acceptAll();
    bool evictSlowest();
    void readFrom(Connection& connection);
    void writeTo(Connection& connection);
    void drain(Connection& connection);
    void answer(Connection& connection, const Reply& reply);
    void collectFinished();
    platform::TimePoint deadlineOf(const Connection& connection) const;
    static std::string serialized(const Reply& reply);

    Handler handler_;
    Limits limits_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> port_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> open_{0};
    std::thread poller_;
    std::vector<std::thread> workers_;
    std::map<int, std::unique_ptr<Connection>> connections_;  // by socket; poller thread only
    uint64_t nextId_ = 1;

    // The wake pipe's write end as a time-scale change may use it: cleared at stop, under
    // its lock, before the pipe closes.
    struct ScaleWake {
        std::mutex mutex;
        int fd = -1;
    };
    std::shared_ptr<ScaleWake> scaleWake_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::deque<std::pair<uint64_t, Request>> pending_;
    std::vector<Finished> finished_;
};

}  // namespace sim
