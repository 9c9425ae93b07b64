#include "sim/feedback/FeedbackService.h"

#include <httplib.h>

namespace sim {

FeedbackService::FeedbackService() = default;

FeedbackService::~FeedbackService() { stop(); }

bool FeedbackService::start(const std::string& host, int port) {
    host_ = host;
    port_ = port;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    return listen();
}

bool FeedbackService::listen() {
    server_ = std::make_unique<httplib::Server>();
    // A connection the client keeps open between requests holds one of the server's workers,
    // and its stop waits for that worker: an idle one is let go after a second, so the stop
    // (the app's quit with it) never waits long on a client's connection pool.
    server_->set_keep_alive_timeout(kIdleConnectionSeconds);
    addRoutes(*server_);
    const int bound = port_ == 0 ? server_->bind_to_any_port(host_) : (server_->bind_to_port(host_, port_) ? port_ : -1);
    if (bound <= 0) {
        server_.reset();
        return false;
    }
    port_ = bound;
    listener_.start([server = server_.get()] { server->listen_after_bind(); },
                    [server = server_.get()] { return server->is_running(); });
    return true;
}

void FeedbackService::addRoutes(httplib::Server& server) {
    // Feedback comes in the query: a request with a body longer than this is refused (413)
    // before it is read.
    server.set_payload_max_length(64 * 1024);
    server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) { serve(request, response); });
}

void FeedbackService::halt() {
    if (server_) listener_.stop([server = server_.get()] { server->stop(); }, host_, port_);
    server_.reset();
}

void FeedbackService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    halt();
}

std::string FeedbackService::baseURL() const { return "http://" + host_ + ":" + std::to_string(port_); }

void FeedbackService::setScript(Script script, platform::Duration delay) {
    Script before;
    {
        std::lock_guard lock(mutex_);
        before = script_;
        script_ = script;
        delay_ = delay;
    }
    changed_.notify_all();
    if (script == Script::Refuse && before != Script::Refuse) halt();
    if (script != Script::Refuse && before == Script::Refuse) listen();
}

std::vector<FeedbackService::Received> FeedbackService::received() const {
    std::lock_guard lock(mutex_);
    return {received_.begin(), received_.end()};
}

void FeedbackService::clearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

void FeedbackService::serve(const httplib::Request& request, httplib::Response& response) {
    // A request line whose target is no path (a bare fragment, say) names nothing to record.
    if (request.target.empty() || request.target.front() != '/') {
        response.status = 400;
        response.set_content("bad request", "text/plain");
        return;
    }
    Received received{request.path, request.target, {}};
    for (const auto& [name, value] : request.params) received.query[name] = value;
    std::unique_lock lock(mutex_);
    received_.push_back(std::move(received));
    if (received_.size() > 1000) received_.pop_front();
    if (script_ == Script::Delay) {
        changed_.wait_for(lock, platform::Clock::realDuration(delay_), [this] { return stopping_ || script_ != Script::Delay; });
    }
    if (script_ == Script::ServerError) {
        response.status = 500;
        response.set_content("server error", "text/plain");
        return;
    }
    if (request.path != kAdvicePath) {
        response.status = 404;
        response.set_content("not found", "text/plain");
        return;
    }
    response.set_content("ok", "text/plain");
}

}  // namespace sim
