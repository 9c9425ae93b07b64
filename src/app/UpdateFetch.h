#pragma once
// One GET from the update server: the server's certificate chain is evaluated against the
// configured authority with the host name checked (a failed check fails the fetch), redirects
// are not followed, and only a 200 answer counts. The body goes into the fetch's own buffer,
// or into a file (created private) when one is named; a body longer than the fetch's limit,
// a file that cannot take it, too long a wait for the next byte or for the whole answer end
// the fetch as it streams. The end is reported once, on the main queue. When the application
// ends first, the fetch is cancelled, reported failed at once and its partial file removed.
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Bytes.h"
#include "platform/network/URLConnection.h"

namespace pos {

class UpdateFetch : public platform::URLConnectionDelegate, public std::enable_shared_from_this<UpdateFetch> {
public:
    // What a fetch ended with: ok only for a complete 200 answer; the body when it went to
    // memory; the reason of a failure for the log.
    struct Outcome {
        bool ok = false;
        long status = 0;
        platform::Bytes body;
        size_t length = 0;
        std::string failure;
    };
    using Completion = std::function<void(const Outcome&)>;

    // The longest wait for the next byte, the longest time for the whole answer, and the
    // longest body taken.
    struct Limits {
        double idleSeconds = 30;
        double deadlineSeconds = 120;
        int64_t largestBody = platform::URLRequest::kDefaultMaximumBodyLength;
    };

    // The authority's certificate (DER) the server's chain must lead to.
    UpdateFetch(platform::Bytes authority, Limits limits);
    ~UpdateFetch() override;

    // Starts the GET (from the main thread); the body goes to `file` when given. False (and
    // no completion) while another fetch of this object runs.
    bool start(const std::string& url, std::optional<std::filesystem::path> file, Completion completion);
    bool isRunning() const { return running_; }
    void cancel();

    void connectionWillSendRequestForAuthenticationChallenge(
        platform::URLConnection&, const std::shared_ptr<platform::URLAuthenticationChallenge>& challenge) override;
    std::optional<platform::URLRequest> connectionWillSendRequest(
        platform::URLConnection&, const platform::URLRequest& request,
        const std::shared_ptr<const platform::HTTPURLResponse>& response) override;
    void connectionDidReceiveResponse(platform::URLConnection&,
                                      const std::shared_ptr<const platform::HTTPURLResponse>& response) override;
    void connectionDidReceiveData(platform::URLConnection&, const platform::Bytes& data) override;
    void connectionDidFinishLoading(platform::URLConnection&) override;
    void connectionDidFailWithError(platform::URLConnection&, const platform::Error& error) override;

private:
    void finish(bool ok, std::string failure);
    bool openFile();
    void watchTheEnd();
    void stopWatchingTheEnd();
    // The application terminates while the fetch runs: the loop that would take its answer
    // turns no more.
    void abandonAtEnd();

    platform::Bytes authority_;
    Limits limits_;
    bool running_ = false;
    std::shared_ptr<platform::URLConnection> connection_;
    Completion completion_;
    Outcome outcome_;
    std::optional<std::filesystem::path> file_;
    std::ofstream out_;
    bool trustRefused_ = false;
    std::optional<unsigned long long> endObserver_;
};

}  // namespace pos
