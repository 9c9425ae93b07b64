/*
 * Answers HTTP requests with one polling thread that owns the sockets and a pool of worker threads
 * that run the handler. A connection goes from Reading to Handling once its request is complete,
 * then to Writing and Draining; a request refused while being read skips Handling. Requests reach
 * the workers through pending_ and replies return through finished_, both under mutex_, and a byte
 * in the wake pipe ends the poller's sleep. The connection map has no lock, so workers name a
 * connection by id and leave its socket alone.
 */
#include "sim/member/MemberHttpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/foundation/TimeScaleWatch.h"

#include "platform/foundation/Timeout.h"

namespace sim {

namespace {

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

void makeNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lowerCase(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which a header byte above 127
    // can be.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

struct MemberHttpListener::Connection {
    // Draining: the answer is out and the write side shut; what the client still sends is
    // read and dropped until it closes, so that closing never resets an unread answer.
    enum class State { Reading, Handling, Writing, Draining };
    // Becomes -1 once closed; the entry then waits in the map for the sweep at the end of the
    // serve() pass.
    int fd = -1;
    // Tells connections apart over time, which the socket number cannot: the system hands out a
    // closed number again.
    uint64_t id = 0;
    State state = State::Reading;
    platform::TimePoint accepted;
    platform::TimePoint lastActivity;
    platform::TimePoint drainUntil;
    std::string in;
    std::string out;
    // How much of out the socket has taken; a partial send continues from here.
    size_t sent = 0;
};

MemberHttpListener::MemberHttpListener(Handler handler, Limits limits) : handler_(std::move(handler)), limits_(limits) {}

// Destroying a std::thread that is still joinable ends the program, so the threads are joined
// first.
MemberHttpListener::~MemberHttpListener() { stop(); }

// Returns false when already running. The socket, port and pipe are set up before the first thread
// starts, so the threads can use them without a lock.
bool MemberHttpListener::start(const std::string& host, int port) {
    if (poller_.joinable()) return false;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton takes a numeric IPv4 address, so a host name such as "localhost" makes the start
    // fail.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 128) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    // With port 0 the system chooses at bind, so the real number is read back for port().
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    makeNonBlocking(listener_);
    // Both ends are non-blocking: the poller can empty the pipe without getting stuck in the read,
    // and a writer that finds it full may drop its byte, since the bytes already there wake the
    // poller anyway.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(listener_);
        listener_ = -1;
        return false;
    }
    stopping_ = false;
    // The poller sleeps until its nearest deadline: a time-scale change wakes it to convert
    // the deadline again.
    scaleWake_ = std::make_shared<ScaleWake>();
    scaleWake_->fd = wake_[1];
    platform::TimeScaleWatch::add(scaleWake_, [wake = scaleWake_.get()] {
        std::lock_guard lock(wake->mutex);
        char byte = 0;
        // Set to -1 when stop() has withdrawn the pipe. Holding the mutex across the write keeps
        // the descriptor open until the write is done.
        if (wake->fd < 0) return;
        [[maybe_unused]] auto ignored = write(wake->fd, &byte, 1);
    });
    // A setting of zero or less still gives one worker; with none, requests would stay in pending_
    // unanswered.
    for (int i = 0; i < std::max(1, limits_.handlerThreads); ++i) workers_.emplace_back([this] { work(); });
    poller_ = std::thread([this] { serve(); });
    return true;
}

// Does nothing when not running. Running handlers are waited for, but requests still in pending_
// are dropped and replies not yet collected go unsent. A handler must not call this, as it would
// wait for its own thread.
void MemberHttpListener::stop() {
    if (!poller_.joinable()) return;
    {
        // Set under the mutex so that a worker that has just seen nothing to do, but is not yet
        // asleep, cannot miss the notification and hang the join below.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    char byte = 0;
    [[maybe_unused]] auto ignored = write(wake_[1], &byte, 1);
    // Once the poller is gone nothing else touches connections_, so it can be closed and cleared
    // here without a lock.
    poller_.join();
    {
        // Waits for a time-scale callback in the middle of its write; a later one sees -1 and
        // leaves.
        std::lock_guard lock(scaleWake_->mutex);
        scaleWake_->fd = -1;
    }
    scaleWake_.reset();
    // Workers write to the wake pipe after a handler returns, so they must end before it is
    // closed.
    for (auto& worker : workers_) worker.join();
    workers_.clear();
    for (auto& [fd, connection] : connections_) close(fd);
    connections_.clear();
    open_ = 0;
    pending_.clear();
    finished_.clear();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
}

// While reading, the earlier of two limits counts. With 10 s idle and 30 s request time, a client
// accepted at 0 that last sent a byte at 27 s has an idle limit of 37 s but is cut off at 30 s.
platform::TimePoint MemberHttpListener::deadlineOf(const Connection& connection) const {
    if (connection.state == Connection::State::Draining) return connection.drainUntil;
    platform::TimePoint idle = connection.lastActivity + platform::Timeout::length(limits_.idleTimeout);
    if (connection.state == Connection::State::Reading)
        return std::min(idle, connection.accepted + platform::Timeout::length(limits_.requestTimeout));
    return idle;
}

void MemberHttpListener::serve() {
    std::vector<pollfd> polled;
    while (!stopping_) {
        polled.clear();
        // The pipe and the listener keep places 0 and 1; connections follow from 2, which the code
        // after poll relies on.
        polled.push_back({wake_[0], POLLIN, 0});
        polled.push_back({listener_, POLLIN, 0});
        std::optional<platform::TimePoint> nearest;
        for (const auto& [fd, connection] : connections_) {
            if (connection->state == Connection::State::Handling) continue;  // the handler decides its own time
            short events = connection->state == Connection::State::Writing ? POLLOUT : POLLIN;
            polled.push_back({fd, events, 0});
            nearest = std::min(nearest.value_or(platform::TimePoint::max()), deadlineOf(*connection));
        }
        // Nothing to time out: sleep until a connection, a finished handler or a stop.
        int waitMs = -1;
        if (nearest) {
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                platform::Clock::realDuration(*nearest - platform::Clock::now()));
            // The cast drops part of a millisecond, so one is added to avoid waking just before
            // the deadline: 2.4 ms left becomes 2, then 3. A deadline already past gives the
            // minimum of 1, not a negative wait, which would mean forever.
            waitMs = static_cast<int>(std::clamp<long long>(wait.count() + 1, 1, INT_MAX));
        }
        if (poll(polled.data(), polled.size(), waitMs) < 0 && errno != EINTR) break;
        if (polled[0].revents) {
            char drain[64];
            // The pipe is emptied before the replies are collected: a reply finished after the
            // collection then still has its byte in the pipe and wakes the next poll.
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            collectFinished();
        }
        if (polled[1].revents) acceptAll();
        for (size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            // Looked up again because acceptAll() may have evicted this connection since the poll.
            // If a new one took its number, the stale event does no harm: its non-blocking recv
            // just finds nothing yet.
            auto found = connections_.find(polled[i].fd);
            if (found == connections_.end()) continue;
            switch (found->second->state) {
            case Connection::State::Reading: readFrom(*found->second); break;
            case Connection::State::Writing: writeTo(*found->second); break;
            case Connection::State::Draining: drain(*found->second); break;
            case Connection::State::Handling: break;
            }
        }
        // Connections that said nothing, or not enough, in time are closed without answer.
        auto now = platform::Clock::now();
        for (auto it = connections_.begin(); it != connections_.end();) {
            bool closed = it->second->fd < 0;
            bool expired = it->second->state != Connection::State::Handling && deadlineOf(*it->second) <= now;
            if (closed || expired) {
                // A number already closed may belong to another descriptor of the process by now,
                // so it is not closed twice.
                if (!closed) close(it->first);
                it = connections_.erase(it);
                --open_;
            } else {
                ++it;
            }
        }
    }
}

// Takes waiting clients until the non-blocking listener has none left. When the bound is reached
// and no held connection can be evicted, the newcomer is closed without an answer.
void MemberHttpListener::acceptAll() {
    while (true) {
        int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (connections_.count(fd)) --open_;  // a closed one, not swept yet, whose socket number came back
        if (connections_.size() >= limits_.maxConnections && !evictSlowest()) {
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->id = nextId_++;
        connection->accepted = connection->lastActivity = platform::Clock::now();
        connections_[fd] = std::move(connection);
        ++open_;
    }
}

// At the bound, the connection that has waited longest for its request (or for its client to
// go after the answer) makes room: slow clients cannot keep a good one out for the time they
// are allowed. One whose request is being handled or answered stays.
bool MemberHttpListener::evictSlowest() {
    auto slowest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        const Connection& held = *it->second;
        if (held.fd < 0 || (held.state != Connection::State::Reading && held.state != Connection::State::Draining)) continue;
        // Age counts from the accept, not from the last byte, so trickling data does not spare a
        // slow client.
        if (slowest == connections_.end() || held.accepted < slowest->second->accepted) slowest = it;
    }
    if (slowest == connections_.end()) return false;
    close(slowest->first);
    connections_.erase(slowest);
    --open_;
    return true;
}

void MemberHttpListener::readFrom(Connection& connection) {
    // Never buffer more than one byte past the limit: that byte is what proves it too big.
    char buffer[4096];
    // At least 1 here, because a buffer past the limit has already been answered with 413 and left
    // Reading. With a limit of 16384 and 16000 bytes held, room is 385. A room of 0 would make
    // recv return 0, which reads as a closed client.
    size_t room = limits_.maxRequestBytes + 1 - connection.in.size();
    ssize_t got = recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(connection.fd);
        connection.fd = -1;
        return;
    }
    if (got < 0) return;
    connection.lastActivity = platform::Clock::now();
    connection.in.append(buffer, static_cast<size_t>(got));

    // The whole buffer is searched after each read, since the blank line may arrive split over two
    // of them.
    size_t headEnd = connection.in.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (connection.in.size() > limits_.maxRequestBytes) answer(connection, Reply{413, "text/plain", "request too large"});
        return;
    }
    Request request;
    size_t contentLength = 0;
    if (!parseHead(connection.in.substr(0, headEnd), request, contentLength)) {
        answer(connection, Reply{400, "text/plain", "bad request"});
        return;
    }
    // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a Content-Length of 20 makes
    // 124.
    size_t whole = headEnd + 4 + contentLength;
    // Judged by the declared length, so a body that is too big is refused before it arrives.
    if (contentLength > limits_.maxRequestBytes || whole > limits_.maxRequestBytes) {
        answer(connection, Reply{413, "text/plain", "request too large"});
        return;
    }
    if (connection.in.size() < whole) return;
    // From here until the reply is collected the socket is neither polled, timed out nor evicted.
    // The body was only counted: Request has no field for it, and it goes with the buffer.
    connection.state = Connection::State::Handling;
    connection.in.clear();
    connection.in.shrink_to_fit();
    {
        std::lock_guard lock(mutex_);
        pending_.emplace_back(connection.id, std::move(request));
    }
    workReady_.notify_one();
}

void MemberHttpListener::work() {
    while (true) {
        std::pair<uint64_t, Request> job;
        {
            std::unique_lock lock(mutex_);
            workReady_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            // A stop wins over waiting requests.
            if (stopping_) return;
            job = std::move(pending_.front());
            pending_.pop_front();
        }
        // Runs without the mutex and on several workers at once, so the handler must cope with
        // concurrent calls.
        Reply reply = handler_(job.second);
        {
            std::lock_guard lock(mutex_);
            finished_.push_back({job.first, std::move(reply)});
        }
        // Must follow the push: a byte sent first could wake the poller to an empty finished_ and
        // let it sleep on with the reply waiting.
        char byte = 0;
        [[maybe_unused]] auto ignored = write(wake_[1], &byte, 1);
    }
}

// Swaps the list out so that workers are not held up while replies are sent, then finds each
// connection by id.
void MemberHttpListener::collectFinished() {
    std::vector<Finished> done;
    {
        std::lock_guard lock(mutex_);
        done.swap(finished_);
    }
    for (const auto& item : done) {
        for (auto& [fd, connection] : connections_) {
            if (connection->id == item.id && connection->fd >= 0) {
                answer(*connection, item.reply);
                break;
            }
        }
    }
}

// Poller thread only. Tries to send at once; what the socket does not take waits for POLLOUT.
void MemberHttpListener::answer(Connection& connection, const Reply& reply) {
    connection.state = Connection::State::Writing;
    connection.in.clear();
    connection.in.shrink_to_fit();
    connection.out = serialized(reply);
    connection.sent = 0;
    connection.lastActivity = platform::Clock::now();
    writeTo(connection);
}

void MemberHttpListener::writeTo(Connection& connection) {
    while (connection.sent < connection.out.size()) {
        // MSG_NOSIGNAL turns a vanished client into an error return; otherwise SIGPIPE could end
        // the process.
        ssize_t put = send(connection.fd, connection.out.data() + connection.sent, connection.out.size() - connection.sent,
                           MSG_NOSIGNAL);
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // A broken connection goes on to Draining as well, where reading it leads to the close.
        if (put <= 0) break;
        connection.sent += static_cast<size_t>(put);
        connection.lastActivity = platform::Clock::now();
    }
    // One answer per connection: the client reads until the close.
    shutdown(connection.fd, SHUT_WR);
    connection.state = Connection::State::Draining;
    // Fixed once, so a client that keeps sending cannot prolong the draining.
    connection.drainUntil = platform::Clock::now() + platform::Timeout::length(limits_.idleTimeout);
}

// Reads one buffer per event; poll reports the socket again while more is left. End of stream or
// an error closes it, and the sweep removes the entry.
void MemberHttpListener::drain(Connection& connection) {
    char buffer[4096];
    ssize_t got = recv(connection.fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got > 0) return;
    close(connection.fd);
    connection.fd = -1;
}

std::string MemberHttpListener::serialized(const Reply& reply) {
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\nContent-Type: " +
           reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
           reply.body;
}

// Splits the request line at its first and last space: "GET /x?id=7 HTTP/1.1" gives the method
// "GET", the path "/x" and the query entry id = "7". On false, request may be partly filled.
bool MemberHttpListener::parseHead(const std::string& head, Request& request, size_t& contentLength) {
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t firstSpace = line.find(' ');
    size_t lastSpace = line.rfind(' ');
    if (firstSpace == std::string::npos || firstSpace == lastSpace || line.compare(lastSpace + 1, 5, "HTTP/") != 0) return false;
    request.method = line.substr(0, firstSpace);
    std::string target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    size_t question = target.find('?');
    request.path = percentDecoded(target.substr(0, question));
    if (question != std::string::npos) {
        std::string query = target.substr(question + 1);
        size_t at = 0;
        while (at <= query.size()) {
            size_t end = std::min(query.find('&', at), query.size());
            std::string pair = query.substr(at, end - at);
            size_t equals = pair.find('=');
            if (!pair.empty()) {
                // Names and values are decoded after the split, so an encoded "&" or "=" stays
                // part of its text. A name without "=" gets an empty value, and a repeated name
                // keeps its last one.
                request.query[percentDecoded(pair.substr(0, equals))] =
                    equals == std::string::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
            }
            at = end + 1;
        }
    }
    contentLength = 0;
    // A head with just the request line has no fields, so the loop is skipped and the length stays
    // 0.
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        size_t end = std::min(head.find("\r\n", at), head.size());
        std::string field = head.substr(at, end - at);
        size_t colon = field.find(':');
        if (colon != std::string::npos && lowerCase(field.substr(0, colon)) == "content-length") {
            std::string value = field.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            // Twelve digits at most keep stoull from throwing for a number out of range; signs and
            // an all-blank value are refused too.
            if (value.empty() || value.size() > 12 || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
            contentLength = std::stoull(value);
        }
        at = end + 2;
    }
    return true;
}

// Decodes in one pass: "%41" becomes 4 * 16 + 1 = 65, "A", while "%2541" becomes "%41" and is not
// decoded again. A "%" without two hex digits after it stays as it is.
std::string MemberHttpListener::percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace sim
