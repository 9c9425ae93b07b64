#pragma once
// The emulated feedback service: HTTP on loopback, "/ovxServer/adviceController/advice"
// answers 200 "ok" and every request is recorded with its query decoded. Scripts answer with
// a server error, refuse connections (nothing listens until the script changes) or answer
// late.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "sim/support/ListenThread.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace sim {

class FeedbackService {
public:
    static constexpr const char* kAdvicePath = "/ovxServer/adviceController/advice";

    // How long a connection kept open between requests is waited on before it is closed.
    static constexpr int kIdleConnectionSeconds = 1;

    enum class Script { Normal, ServerError, Refuse, Delay };

    struct Received {
        std::string path;
        std::string target;                        // as sent, query still encoded
        std::map<std::string, std::string> query;  // names and values decoded
    };

    FeedbackService();
    ~FeedbackService();
    FeedbackService(const FeedbackService&) = delete;
    FeedbackService& operator=(const FeedbackService&) = delete;

    // Listens on host:port (0 picks a free port); false when nothing can be bound.
    bool start(const std::string& host = "127.0.0.1", int port = 0);
    // Has `server` answer every GET as this service does; start() uses it on its own server, a
    // test on one it feeds request bytes.
    void addRoutes(httplib::Server& server);
    void stop();
    int port() const { return port_; }
    std::string baseURL() const;

    // Delay answers after the given pause (on the platform clock).
    void setScript(Script script, platform::Duration delay = platform::seconds(1));
    std::vector<Received> received() const;
    void clearReceived();

private:
    bool listen();
    void halt();
    void serve(const httplib::Request& request, httplib::Response& response);

    std::string host_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    ListenThread listener_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Script script_ = Script::Normal;
    platform::Duration delay_ = platform::seconds(1);
    bool stopping_ = false;
    std::deque<Received> received_;
};

}  // namespace sim
