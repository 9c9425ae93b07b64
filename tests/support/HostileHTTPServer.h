#pragma once
// A plain-HTTP server on loopback that answers every request with a misbehaving body: one that
// never ends, one that announces a length larger than any client should take, or one that
// trickles a byte at a time so that no idle time-out ever fires. It writes until the client
// closes the connection or the server is destroyed, and counts what it sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace test {

class HostileHTTPServer {
public:
    enum class Body {
        Endless,          // 200 with no length, then bytes for ever
        DeclaredHuge,     // 200 announcing `declaredLength`, then bytes for ever
        Trickle,          // 200 with no length, then one byte each `trickleInterval`
        EndlessRedirect,  // 302 to another path, then a body for ever
        EndlessHeader,    // 200, then header lines for ever
    };

    explicit HostileHTTPServer(Body body, std::string contentType = "text/plain",
                               std::chrono::milliseconds trickleInterval = std::chrono::milliseconds(50),
                               uint64_t declaredLength = 1536ull * 1024 * 1024)
        : body_(body), contentType_(std::move(contentType)), trickleInterval_(trickleInterval), declaredLength_(declaredLength) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }
    ~HostileHTTPServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        acceptor_.join();
        for (auto& writer : writers_) writer.join();
    }
    HostileHTTPServer(const HostileHTTPServer&) = delete;
    HostileHTTPServer& operator=(const HostileHTTPServer&) = delete;

    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Body bytes handed to the kernel so far, over every connection.
    uint64_t sent() const { return sent_.load(); }
    // Connections the client has closed (the writer saw the close).
    int closedByClient() const { return closed_.load(); }

private:
    void acceptAll() {
        while (!stopping_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            writers_.emplace_back([this, fd] { answer(fd); });
        }
    }

    void answer(int fd) {
        readRequestHead(fd);
        if (!sendAll(fd, head())) return finish(fd);
        std::string chunk(body_ == Body::Trickle ? 1 : 16 * 1024, 'x');
        if (body_ == Body::EndlessHeader) chunk = "X-Filler: " + std::string(1000, 'x') + "\r\n";
        while (!stopping_) {
            if (!sendAll(fd, chunk)) break;
            sent_ += chunk.size();
            if (body_ == Body::Trickle) std::this_thread::sleep_for(trickleInterval_);
        }
        finish(fd);
    }

    std::string head() const {
        std::string status = body_ == Body::EndlessRedirect ? "302 Found" : "200 OK";
        std::string text = "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType_ + "\r\nConnection: close\r\n";
        if (body_ == Body::DeclaredHuge) text += "Content-Length: " + std::to_string(declaredLength_) + "\r\n";
        if (body_ == Body::EndlessRedirect) text += "Location: /elsewhere\r\n";
        return body_ == Body::EndlessHeader ? text : text + "\r\n";
    }

    static void readRequestHead(int fd) {
        std::string text;
        char buffer[4096];
        while (text.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            text.append(buffer, static_cast<size_t>(got));
        }
    }

    // Waits for room in short steps, so that the server's end is noticed while the client
    // reads nothing.
    bool sendAll(int fd, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            if (stopping_) return false;
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const ssize_t put = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (put <= 0) {
                ++closed_;
                return false;
            }
            done += static_cast<size_t>(put);
        }
        return true;
    }

    void finish(int fd) { ::close(fd); }

    Body body_;
    std::string contentType_;
    std::chrono::milliseconds trickleInterval_;
    uint64_t declaredLength_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::vector<std::thread> writers_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> closed_{0};
};

}  // namespace test
