#pragma once
// An HTTP or HTTPS server on a free loopback port for the HTTP library's tests; handlers
// are registered before start().
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "TestCertificates.h"

namespace testsupport {

class LoopbackServer {
public:
    LoopbackServer();
    // HTTPS with the leaf's certificate and key, and the intermediates sent after it.
    LoopbackServer(const TestIdentity& leaf, std::vector<TestIdentity> intermediates = {});
    ~LoopbackServer();

    httplib::Server& server() { return *server_; }
    void start();
    void stop();
    int port() const { return port_; }
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    static void wakeListener(int port);

    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> finished_{false};
};

}  // namespace testsupport
