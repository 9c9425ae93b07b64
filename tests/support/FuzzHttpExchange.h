#pragma once
// Raw request bytes handed to a peer's routes as one connection of the packaged HTTP library's
// server brings them, without a socket: the library reads each request the bytes hold and the
// routes answer it, as many in turn as the server serves on one connection. An exception out
// of a route stops the process, so that a fuzz run reports it instead of a quiet 500.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <httplib.h>

namespace fuzzsupport {

class FuzzHttpExchange : public httplib::Server {
public:
    FuzzHttpExchange() {
        set_exception_handler([](const httplib::Request&, httplib::Response&, std::exception_ptr) { std::abort(); });
    }

    // The answers' bytes, one after another; `handled` counts the requests read and answered.
    std::string exchange(const std::string& bytes, size_t* handled = nullptr) {
        std::string answers;
        Connection connection(bytes, answers);
        size_t count = 0;
        for (size_t left = keep_alive_max_count_; left > 0 && connection.hasMore(); --left) {
            bool closed = false;
            const bool answered = process_request(connection, left == 1, closed, [](httplib::Request&) {});
            if (answered) ++count;
            if (!answered || closed) break;
        }
        if (handled) *handled = count;
        return answers;
    }

private:
    class Connection : public httplib::Stream {
    public:
        Connection(const std::string& in, std::string& out) : in_(in), out_(out) {}
        bool hasMore() const { return at_ < in_.size(); }
        bool is_readable() const override { return true; }
        bool is_writable() const override { return true; }
        ssize_t read(char* ptr, size_t size) override {
            const size_t count = std::min(size, in_.size() - at_);
            std::memcpy(ptr, in_.data() + at_, count);
            at_ += count;
            return static_cast<ssize_t>(count);
        }
        ssize_t write(const char* ptr, size_t size) override {
            out_.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        void get_remote_ip_and_port(std::string& ip, int& port) const override {
            ip = "127.0.0.1";
            port = 40000;
        }
        void get_local_ip_and_port(std::string& ip, int& port) const override {
            ip = "127.0.0.1";
            port = 8080;
        }
        socket_t socket() const override { return INVALID_SOCKET; }

    private:
        const std::string& in_;
        std::string& out_;
        size_t at_ = 0;
    };
};

}  // namespace fuzzsupport
