/*
 * Drives one download through the callbacks of a connection scheduled on the main run loop.
 * start() resets the state of the previous fetch, the callbacks collect the status and the bytes,
 * and the ways to succeed or fail meet in finish(), where running_ lets only the first one through
 * to the completion. cancel() ends the fetch without calling the completion. The object must be
 * owned by a shared_ptr, because start() hands out shared_from_this().
 */
#include "app/UpdateFetch.h"

#include "app/AppLog.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLResponse.h"
#include "platform/security/Certificate.h"
#include "platform/security/Trust.h"
#include "platform/ui/Application.h"

namespace pos {

UpdateFetch::UpdateFetch(platform::Bytes authority, Limits limits)
    : authority_(std::move(authority)), limits_(limits) {}

UpdateFetch::~UpdateFetch() {
    stopWatchingTheEnd();
    if (connection_) connection_->cancel();
}

bool UpdateFetch::start(const std::string& url, std::optional<std::filesystem::path> file, Completion completion) {
    if (running_) return false;
    running_ = true;
    trustRefused_ = false;
    outcome_ = Outcome{};
    completion_ = std::move(completion);
    file_ = std::move(file);
    // Registered before the file is opened, so that even a fetch waiting to report a failed file
    // is told when the application ends.
    watchTheEnd();
    if (file_ && !openFile()) {
        // Reported like any other failed fetch, from the main queue.
        platform::DispatchQueue::main()->async([self = shared_from_this()] { self->finish(false, "the file could not be created"); });
        return true;
    }
    platform::URLRequest request(url, limits_.idleSeconds);
    request.deadlineInterval = limits_.deadlineSeconds;
    request.maximumBodyLength = limits_.largestBody;
    request.cachePolicy = platform::URLRequest::ReloadIgnoringLocalCacheData;
    // The connection holds this delegate until it ends; the delegate never holds the
    // connection past its end, so neither outlives the fetch.
    connection_ = platform::URLConnection::create(std::move(request), shared_from_this());
    connection_->scheduleInRunLoop(platform::RunLoop::main());
    connection_->start();
    return true;
}

// A file left by an earlier fetch (perhaps with a wider mode) goes first: the new one is
// created private, then truncated and written.
bool UpdateFetch::openFile() {
    std::error_code ignored;
    // A missing file is the usual case and no error; whether the path can be used shows in the
    // next step.
    std::filesystem::remove(*file_, ignored);
    if (!platform::Paths::ensurePrivateFile(*file_)) return false;
    out_ = std::ofstream(*file_, std::ios::binary | std::ios::trunc);
    return out_.is_open();
}

void UpdateFetch::watchTheEnd() {
    if (endObserver_) return;
    // The notification centre keeps the block, so a strong pointer in it would keep the fetch
    // alive for as long as it is registered.
    std::weak_ptr<UpdateFetch> weak = shared_from_this();
    endObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Application::willTerminateNotification, nullptr, [weak](const platform::Notification&) {
            if (auto fetch = weak.lock()) fetch->abandonAtEnd();
        });
}

void UpdateFetch::stopWatchingTheEnd() {
    if (!endObserver_) return;
    platform::NotificationCenter::defaultCenter().removeObserver(*endObserver_);
    endObserver_.reset();
}

// The completion hears of the failure now, on the main thread that terminates the app, so
// whatever keeps itself for the fetch's end is released.
void UpdateFetch::abandonAtEnd() {
    if (!running_) return;
    if (connection_) connection_->cancel();
    // Copied first, because the completion called by finish() may start another fetch and so
    // change file_. The removal comes after finish(), which has closed the stream by then.
    const auto partial = file_;
    finish(false, "the application ended");
    if (!partial) return;
    std::error_code ignored;
    std::filesystem::remove(*partial, ignored);
}

// Drops the completion unheard. An end reported late by the connection finds running_ false in
// finish() and is ignored.
void UpdateFetch::cancel() {
    stopWatchingTheEnd();
    if (!running_) return;
    if (connection_) connection_->cancel();
    connection_.reset();
    running_ = false;
    completion_ = nullptr;
    if (out_.is_open()) out_.close();
}

void UpdateFetch::connectionWillSendRequestForAuthenticationChallenge(
    platform::URLConnection&, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge) {
    const auto& space = challenge->protectionSpace();
    // Only the question whether the server is to be trusted gets an answer, and only once: other
    // kinds of challenge, and a repeat after a failure, end the connection.
    if (space.authenticationMethod != platform::URLAuthenticationMethodServerTrust || !space.serverTrust ||
        challenge->previousFailureCount() > 0) {
        challenge->cancel();
        return;
    }
    std::vector<std::shared_ptr<platform::Certificate>> chain;
    for (const auto& der : space.serverTrust->certificateChain()) {
        if (auto certificate = platform::Certificate::createWithData(der)) chain.push_back(certificate);
    }
    auto anchor = platform::Certificate::createWithData(authority_);
    if (chain.empty() || !anchor) {
        // Remembered because cancelling the challenge reaches this object only as a connection
        // error; connectionDidFailWithError() then names the certificate as the reason.
        trustRefused_ = true;
        challenge->cancel();
        return;
    }
    platform::Trust trust(chain, space.host);
    trust.setAnchorCertificates({anchor});
    // Makes the configured authority the only accepted root; otherwise a chain leading to one of
    // the system's own roots would pass as well.
    trust.setAnchorCertificatesOnly(true);
    if (!trust.isTrusted()) {
        AppLog::log().log("update server %s not trusted: %s", platform::Logger::excerpt(space.host).c_str(),
                          platform::Logger::excerpt(trust.failureReason()).c_str());
        trustRefused_ = true;
        challenge->cancel();
        return;
    }
    challenge->useCredential(platform::URLCredential::forTrust(space.serverTrust));
}

// A redirect could lead anywhere, plain http included: the answer ends the fetch instead.
std::optional<platform::URLRequest> UpdateFetch::connectionWillSendRequest(
    platform::URLConnection&, const platform::URLRequest& request,
    const std::shared_ptr<const platform::HTTPURLResponse>& response) {
    if (response) return std::nullopt;
    return request;
}

void UpdateFetch::connectionDidReceiveResponse(platform::URLConnection&,
                                               const std::shared_ptr<const platform::HTTPURLResponse>& response) {
    outcome_.status = response ? response->statusCode : 0;
}

void UpdateFetch::connectionDidReceiveData(platform::URLConnection&, const platform::Bytes& data) {
    // Counted for both destinations, since the body stays empty when the bytes go to a file.
    outcome_.length += data.size();
    if (file_) {
        out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out_) {
            // Cancelled before finish(), which lets go of the connection.
            if (connection_) connection_->cancel();
            return finish(false, "the file could not be written");
        }
    } else {
        outcome_.body.insert(outcome_.body.end(), data.begin(), data.end());
    }
}

void UpdateFetch::connectionDidFinishLoading(platform::URLConnection&) {
    // The status is judged only here, after the body has been taken, so a file may hold the text
    // of an error answer; its presence alone does not mean success.
    if (outcome_.status != 200) return finish(false, "status " + std::to_string(outcome_.status));
    if (file_) {
        out_.close();
        // Closing writes out what the stream still buffers, so a full disk may show only now.
        if (!out_) return finish(false, "the file could not be written");
    }
    finish(true, "");
}

void UpdateFetch::connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) {
    finish(false, trustRefused_ ? "untrusted certificate" : error.toString());
}

// The state is cleared before the completion runs, so that the completion may call start() again.
// It receives a reference to outcome_, which the next start() resets, so it must take what it
// needs before that.
void UpdateFetch::finish(bool ok, std::string failure) {
    if (!running_) return;
    stopWatchingTheEnd();
    running_ = false;
    connection_.reset();
    if (out_.is_open()) out_.close();
    outcome_.ok = ok;
    outcome_.failure = std::move(failure);
    if (!ok) AppLog::log().log("update fetch failed: %s", platform::Logger::excerpt(outcome_.failure).c_str());
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) completion(outcome_);
}

}  // namespace pos
