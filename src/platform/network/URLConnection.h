#pragma once
// Loads one URL request on a worker thread of its own (libcurl) and reports to its
// delegate on the run loop it is scheduled in: redirects and authentication challenges
// are handed to the delegate, then the response, the body as it arrives, upload progress,
// the offer of a complete answer for the memory cache and the end or the failure.
// Cancellation stops every later delegate call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/URLAuthenticationChallenge.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace platform {

class URLConnection;

// Codes of the URL loading errors (domain URLErrorDomain).
// Plain arrays, not strings: threads still reporting as the process exits read them after
// static strings would have been destroyed.
inline constexpr char URLErrorDomain[] = "NSURLErrorDomain";
inline constexpr char URLErrorFailingURLKey[] = "NSErrorFailingURLStringKey";
enum URLErrorCode : long {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorUserCancelledAuthentication = -1012,
    URLErrorDataLengthExceedsMaximum = -1103,
    URLErrorRequestBodyStreamExhausted = -1021,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorServerCertificateUntrusted = -1202,
    URLErrorCannotWriteToFile = -3003,
};

class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connectionWillSendRequestForAuthenticationChallenge(
        URLConnection&, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        challenge->performDefaultHandling();
    }
    virtual bool connectionShouldUseCredentialStorage(URLConnection&) { return true; }
    // Called before a redirect is followed; nothing stops there and delivers the redirect
    // response itself.
    virtual std::optional<URLRequest> connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                                const std::shared_ptr<const HTTPURLResponse>&) {
        return request;
    }
    virtual void connectionDidSendBodyData(URLConnection&, int64_t, int64_t, int64_t) {}
    virtual void connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const HTTPURLResponse>&) {}
    virtual void connectionDidReceiveData(URLConnection&, const Bytes&) {}
    // Just before the end of a load whose answer may be cached: what is returned is stored
    // in the shared URL cache under the response's URL; nothing stores nothing.
    virtual std::optional<CachedURLResponse> connectionWillCacheResponse(URLConnection&, const CachedURLResponse& proposed) {
        return proposed;
    }
    virtual void connectionDidFinishLoading(URLConnection&) {}
    virtual void connectionDidFailWithError(URLConnection&, const Error&) {}
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // The delegate is held until the load ends or is cancelled.
    static std::shared_ptr<URLConnection> create(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    ~URLConnection();

    // Where delegate calls are delivered; the calling thread's loop when start() finds none.
    void scheduleInRunLoop(std::shared_ptr<RunLoop> loop);
    void start();
    // Stops the load. Once it has returned on the delivery loop's thread, the delegate is
    // not called again.
    void cancel();

    const URLRequest& originalRequest() const { return request_; }

    struct Transfer;

private:
    URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
    void run();
    void deliver(std::function<void(URLConnectionDelegate&)> call);
    template <typename T>
    T askOnLoop(std::function<T(URLConnectionDelegate&)> question, T fallback);
    void end();

    friend struct Transfer;

    URLRequest request_;
    std::shared_ptr<URLConnectionDelegate> delegate_;
    std::shared_ptr<RunLoop> loop_;
    std::shared_ptr<URLConnection> keepAlive_;
    std::atomic<bool> started_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<int> undelivered_{0};  // delegate calls posted to the loop and not yet run
    std::shared_ptr<Transfer> transfer_;
    std::mutex mutex_;
};

}  // namespace platform
