/*
 * Runs one HTTP or HTTPS load on a pool thread with libcurl and reports to the delegate on the
 * connection's run loop. run() calls perform() once per request; libcurl's callbacks fill the
 * Transfer and pass an answer on as it arrives, except redirects and Basic demands, which are held
 * until perform() returns and run() decides. deliver() posts and goes on, while askOnLoop() blocks
 * the worker until the loop has answered. All of them check cancelled_, and end() releases the
 * delegate once the worker is through.
 */
#include "platform/network/URLConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Condition.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timeout.h"
#include "platform/network/ByteInputStream.h"
#include "platform/network/HTTPHeaderReader.h"
#include "platform/network/HTTPRedirect.h"

namespace platform {

namespace {

// A URL as a log or an exit names it: no query (it may carry a request's fields), no user.
std::string withoutQuery(const std::string& text) {
    const auto url = URL::parse(text);
    if (!url) return "a URL that cannot be read";
    const std::string port = url->port() ? ":" + std::to_string(*url->port()) : std::string();
    return url->scheme() + "://" + url->host() + port + url->path();
}

// Sixteen redirects are followed and the next one fails the load. The count belongs to the whole
// load, so a retry with credentials in between does not reset it.
constexpr int kMaxRedirects = 16;
// A redirect's or an authentication demand's body is only handed on when the load stops
// there: more than this is not kept.
constexpr int64_t kLargestHeldBody = 64 * 1024;
// The header lines of one answer, informational answers before it included.
constexpr int64_t kLargestHeader = 256 * 1024;

Error urlError(long code, const std::string& description, const std::string& url) {
    Error error{URLErrorDomain, code, description, {}};
    if (!url.empty()) error.userInfo[URLErrorFailingURLKey] = url;
    return error;
}

void initCurlOnce() {
    // libcurl's global set-up must come before any handle is made, and create() may be called from
    // several threads at once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns the peer's certificates as DER, the leaf first. The untrusted list usually holds the
// leaf again, so a certificate already in the chain is skipped.
std::vector<Bytes> peerChain(X509_STORE_CTX* ctx) {
    std::vector<Bytes> chain;
    auto appendCert = [&chain](X509* cert) {
        int length = i2d_X509(cert, nullptr);
        if (length <= 0) return;
        Bytes der(static_cast<size_t>(length));
        // i2d_X509 advances the pointer it is given, so it gets a copy and der keeps its own
        // start. The call before, with a null target, only measured the length.
        unsigned char* cursor = der.data();
        i2d_X509(cert, &cursor);
        if (std::find(chain.begin(), chain.end(), der) == chain.end()) chain.push_back(std::move(der));
    };
    if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) appendCert(leaf);
    STACK_OF(X509)* untrusted = X509_STORE_CTX_get0_untrusted(ctx);
    for (int i = 0; untrusted && i < sk_X509_num(untrusted); ++i) appendCert(sk_X509_value(untrusted, i));
    return chain;
}

}  // namespace

// The state of one load, shared by the worker thread and the caller's threads.
struct URLConnection::Transfer {
    explicit Transfer(URLConnection& owner) : connection(owner) {}

    URLConnection& connection;
    // Guards the creation and destruction of multi, so that cancel() can wake it from another
    // thread. The worker uses the handle without the lock, being the only one that sets or frees
    // it.
    std::mutex multiMutex;
    CURLM* multi = nullptr;

    URLRequest current;
    std::string host;
    int port = 0;
    // libcurl does not copy this list, so it has to live until the easy handle is cleaned up.
    curl_slist* headerList = nullptr;
    std::shared_ptr<ByteInputStream> bodyStream;

    // The response being read: headers arrive line by line.
    HTTPHeaderReader headerReader;
    bool responseHeld = false;  // a redirect or an authentication demand, decided afterwards
    Bytes heldBody;
    bool responseDelivered = false;
    // The body of an answer that may be offered to the cache, while it may.
    bool cacheable = false;
    Bytes cacheBody;

    int64_t uploaded = 0;
    int64_t received = 0;   // body bytes of the current answer
    int64_t headerBytes = 0;
    bool headerTooLarge = false;
    bool headerComplete = false;
    bool tooLarge = false;  // the answer's body is longer than the request allows
    TimePoint startedAt;    // of the whole load, redirects included
    TimePoint lastActivity;
    // These two flags carry the reason for a refusal out of the handshake: libcurl itself reports
    // a mere TLS failure, and perform() turns the flags into a more exact error.
    bool challengeCancelled = false;
    bool defaultTrustRefused = false;
    int authFailures = 0;
    std::optional<URLCredential> basicCredential;

    // The longest the loader waited for the delivery loop to answer a question.
    Duration longestLoopAnswer{0};

    void touch() { lastActivity = Clock::now(); }
    // Time spent waiting for this side's own loop is no silence of the peer's.
    void loopAnswered(Duration waited) {
        longestLoopAnswer = std::max(longestLoopAnswer, waited);
        touch();
    }

    // Asks the delegate about the server's chain from inside the handshake.
    bool answerServerTrust(X509_STORE_CTX* ctx);
    bool answerBasicChallenge();

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onRead(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
    static CURLcode onSslContext(CURL*, void* sslContext, void* self);
    static int onVerify(X509_STORE_CTX* ctx, void* self);

    void headersComplete();
    int64_t bodyLimit() const;
    bool takesBody(size_t length);
    Error tooLargeError() const;
    CURL* makeHandle();
    std::optional<Error> perform();
    void releaseHandleState();
    Error timedOut(const std::string& what, CURL* easy, int running) const;
    std::string waitingFor(CURL* easy) const;
};

// Returning another count than was passed in makes libcurl stop the transfer with a write error.
// The flags set before such a return tell perform() what the real cause was.
size_t URLConnection::Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->touch();
    transfer->headerBytes += static_cast<int64_t>(size * count);
    if (transfer->headerBytes > kLargestHeader) {
        transfer->headerTooLarge = true;
        return 0;
    }
    if (transfer->headerReader.feed(std::string(data, size * count))) transfer->headersComplete();
    return transfer->tooLarge ? 0 : size * count;
}

// Decides what becomes of an answer before its body arrives: held for run(), refused as too long,
// or delivered at once and perhaps collected for the cache.
void URLConnection::Transfer::headersComplete() {
    headerComplete = true;
    const auto& response = headerReader.response();
    bool redirect = HTTPRedirect::isRedirect(*response);
    auto authenticate = response->valueForHTTPHeaderField("WWW-Authenticate");
    bool basic = response->statusCode == 401 && authenticate && strncasecmp(authenticate->c_str(), "Basic", 5) == 0;
    // This has to be set before bodyLimit() is asked, as a held answer has the smaller limit.
    responseHeld = redirect || basic;
    heldBody.clear();
    cacheBody.clear();
    if (responseHeld) return;
    // A HEAD answer announces the length of a body it does not send.
    if (current.httpMethod != "HEAD" && response->expectedContentLength > bodyLimit()) {
        // onHeader sees this flag and returns 0, so the load fails before a body byte is read and
        // the delegate gets no response for it.
        tooLarge = true;
        return;
    }
    auto cacheControl = response->valueForHTTPHeaderField("Cache-Control");
    // An answer without a known length can pass this test too; onBody then checks the size again
    // with each piece.
    cacheable = current.httpMethod == "GET" && response->statusCode == 200 &&
                (!cacheControl || cacheControl->find("no-store") == std::string::npos) &&
                response->expectedContentLength <= static_cast<long long>(URLCache::largestCachedBody);
    std::shared_ptr<const HTTPURLResponse> delivered = response;
    responseDelivered = true;
    connection.deliver([&connection = connection, delivered](URLConnectionDelegate& delegate) {
        delegate.connectionDidReceiveResponse(connection, delivered);
    });
}

size_t URLConnection::Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->touch();
    // Zero taken from a non-empty piece makes libcurl end the transfer, which is how a cancelled
    // load stops in the middle of a body.
    if (transfer->connection.cancelled_) return 0;
    if (!transfer->takesBody(size * count)) return 0;
    // Bytes of the library's own type, so that each piece is copied whole rather than one
    // converted char at a time.
    const auto* bytes = reinterpret_cast<const Bytes::value_type*>(data);
    if (transfer->responseHeld) {
        transfer->heldBody.insert(transfer->heldBody.end(), bytes, bytes + size * count);
        return size * count;
    }
    Bytes chunk(bytes, bytes + size * count);
    if (transfer->cacheable) {
        if (transfer->cacheBody.size() + chunk.size() > URLCache::largestCachedBody) {
            transfer->cacheable = false;
            // Assigning a new value gives the memory back, which clear() would not. The load
            // itself goes on; only the copy for the cache is dropped.
            transfer->cacheBody = Bytes();
        } else {
            transfer->cacheBody.insert(transfer->cacheBody.end(), chunk.begin(), chunk.end());
        }
    }
    // The piece is moved into the closure because libcurl's buffer is valid only during this
    // callback, while the delegate reads the bytes later on its loop.
    transfer->connection.deliver([&connection = transfer->connection, chunk = std::move(chunk)](URLConnectionDelegate& delegate) {
        delegate.connectionDidReceiveData(connection, chunk);
    });
    return size * count;
}

// Counts the arriving bytes against the request's limit (and a held body's own) before any
// of them is kept.
bool URLConnection::Transfer::takesBody(size_t length) {
    // With a limit of 1000 and 900 bytes received, a piece of 200 makes 1100 and is refused whole;
    // one of 100 reaches exactly 1000 and is taken. tooLarge stays set until the next perform().
    received += static_cast<int64_t>(length);
    if (received > bodyLimit()) tooLarge = true;
    return !tooLarge;
}

int64_t URLConnection::Transfer::bodyLimit() const {
    return responseHeld ? std::min(current.maximumBodyLength, kLargestHeldBody) : current.maximumBodyLength;
}

Error URLConnection::Transfer::tooLargeError() const {
    return urlError(URLErrorDataLengthExceedsMaximum,
                    "The answer is longer than the " + std::to_string(bodyLimit()) + " bytes this request allows.", current.url);
}

// Feeds the request body from the stream. Zero tells libcurl the body has ended; a negative read
// aborts the transfer, and perform() then looks at the stream's status to name the cause.
size_t URLConnection::Transfer::onRead(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    transfer->touch();
    if (!transfer->bodyStream) return 0;
    long got = transfer->bodyStream->read(reinterpret_cast<uint8_t*>(data), size * count);
    if (got < 0) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(got);
}

int URLConnection::Transfer::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->connection.cancelled_) return 1;
    // libcurl reports running totals and calls this often without progress, so only growth counts.
    // Totals of 4096 and then 10240 are delivered as 4096 and 6144 newly sent bytes.
    if (ulnow > transfer->uploaded) {
        int64_t sent = ulnow - transfer->uploaded;
        transfer->uploaded = ulnow;
        // libcurl gives 0 for a total it does not know; the delegate gets -1 instead.
        int64_t expected = ultotal > 0 ? ultotal : -1;
        transfer->touch();
        transfer->connection.deliver([&connection = transfer->connection, sent, total = int64_t(ulnow), expected](URLConnectionDelegate& delegate) {
            delegate.connectionDidSendBodyData(connection, sent, total, expected);
        });
    }
    return 0;
}

CURLcode URLConnection::Transfer::onSslContext(CURL*, void* sslContext, void* self) {
    // This replaces OpenSSL's whole chain verification for the context, so the result of onVerify
    // alone decides whether the handshake goes on.
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), &Transfer::onVerify, self);
    return CURLE_OK;
}

int URLConnection::Transfer::onVerify(X509_STORE_CTX* ctx, void* self) {
    return static_cast<Transfer*>(self)->answerServerTrust(ctx) ? 1 : 0;
}

// Runs on the worker inside curl_multi_perform, so the whole transfer stands still until the loop
// has answered. UseCredential accepts the chain without an evaluation here; default handling and
// going on without a credential both fall through to evaluate().
bool URLConnection::Transfer::answerServerTrust(X509_STORE_CTX* ctx) {
    auto trust = std::make_shared<const URLServerTrust>(peerChain(ctx), host);
    URLProtectionSpace space{host, port, URLAuthenticationMethodServerTrust, trust};
    using Disposition = URLAuthenticationChallenge::Disposition;
    auto verdict = connection.askOnLoop<std::optional<Disposition>>(
        [this, space](URLConnectionDelegate& delegate) -> std::optional<Disposition> {
            // Shared with the challenge's callback, because a delegate may keep the challenge
            // after this question is over. A late answer then sets a promise that still exists but
            // is no longer read.
            auto answered = std::make_shared<std::promise<Disposition>>();
            auto future = answered->get_future();
            auto challenge = std::make_shared<URLAuthenticationChallenge>(
                space, 0, [answered](Disposition disposition, std::optional<URLCredential>) { answered->set_value(disposition); });
            delegate.connectionWillSendRequestForAuthenticationChallenge(connection, challenge);
            if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return future.get();
            // The delegate keeps the challenge to answer later: treat an unanswered one as
            // the default, as the delegate was asked synchronously.
            return Disposition::PerformDefaultHandling;
        },
        std::nullopt);
    // No verdict means the loop had stopped, the load was cancelled or the delegate was gone. The
    // handshake is refused with neither flag set.
    if (!verdict) return false;
    switch (*verdict) {
    case Disposition::UseCredential: return true;
    case Disposition::CancelChallenge: challengeCancelled = true; return false;
    default: break;
    }
    bool trusted = trust->evaluate();
    defaultTrustRefused = !trusted;
    return trusted;
}

// Returns true when the request should be sent again with the credential now in basicCredential.
// The first demand shows the delegate 0 failures and a second one 1, so it can tell that its
// credential was turned down. An unanswered challenge counts as no credential, and run() then
// hands the 401 itself to the delegate.
bool URLConnection::Transfer::answerBasicChallenge() {
    URLProtectionSpace space{host, port, URLAuthenticationMethodHTTPBasic, nullptr};
    using Disposition = URLAuthenticationChallenge::Disposition;
    using Answer = std::pair<Disposition, std::optional<URLCredential>>;
    int failures = authFailures;
    auto answer = connection.askOnLoop<std::optional<Answer>>(
        [this, space, failures](URLConnectionDelegate& delegate) -> std::optional<Answer> {
            auto answered = std::make_shared<std::optional<Answer>>();
            auto challenge = std::make_shared<URLAuthenticationChallenge>(
                space, failures, [answered](Disposition disposition, std::optional<URLCredential> credential) {
                    *answered = Answer{disposition, std::move(credential)};
                });
            delegate.connectionWillSendRequestForAuthenticationChallenge(connection, challenge);
            return *answered;
        },
        std::nullopt);
    ++authFailures;
    if (!answer || answer->first != Disposition::UseCredential || !answer->second) return false;
    basicCredential = answer->second;
    return true;
}

// Builds the handle for the current request and returns null when libcurl cannot make one. It
// leaves headerList and bodyStream behind for the handle's callbacks and options, so
// releaseHandleState() must follow once the handle is gone.
CURL* URLConnection::Transfer::makeHandle() {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, current.url.c_str());
    // Without this libcurl may use signals for its time-outs, which does not go with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // run() follows redirects itself, so that the delegate is asked each time and a credential is
    // not carried to another origin.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // This loader speaks HTTP only: a file:, ftp: or other URL never reaches the library.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // Must stay on although the library's own check is replaced: with it off, OpenSSL would carry
    // on with the handshake whatever onVerify returned.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    // The host name is checked by the trust evaluation of the server-trust challenge (with the
    // caller's security policy), not by the library.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // A resumed session sends no certificate, so onVerify would not be asked. Without the cache
    // each connection makes a full handshake.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The chain is judged by the server-trust challenge alone (onVerify takes the place of the
    // library's verification), so the system's CA bundle is not loaded: the library would
    // otherwise parse every certificate in it for each connection, seconds of a loaded
    // machine's time spent inside the handshake, which the server may give up on.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);

    // An empty value removes the header libcurl would add by itself for larger bodies, and with it
    // the wait for a 100 answer before the body is sent.
    headerList = curl_slist_append(headerList, "Expect:");
    for (const auto& [name, value] : current.headers) {
        // libcurl reads "Name:" as an order to leave the header out; "Name;" is its form for
        // sending one with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList = curl_slist_append(headerList, line.c_str());
    }
    if (basicCredential) {
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(easy, CURLOPT_USERNAME, basicCredential->user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, basicCredential->password.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);

    std::string method = current.httpMethod;
    bool hasBody = current.httpBodyStream || current.httpBody;
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !hasBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // A GET with a body comes here too, since libcurl sends a body only for a request set up
        // to carry one.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        if (current.httpBodyStream) {
            bodyStream = current.httpBodyStream;
            bodyStream->open();
            // -1 stands for a length not known in advance; a declared Content-Length replaces it.
            curl_off_t length = -1;
            if (auto declared = current.valueForHTTPHeaderField("Content-Length")) length = std::atoll(declared->c_str());
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, this);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, length);
        } else {
            const Bytes empty;
            const Bytes& body = current.httpBody ? *current.httpBody : empty;
            // The size must be set before the body: CURLOPT_COPYPOSTFIELDS copies that many bytes
            // at once, and without a size it would stop at the first zero byte.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(body.data()));
        }
        // Changes only the word on the request line, so that a PUT, or a GET with a body, keeps
        // its method although it is sent the way a POST is.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (method != "GET" && method != "HEAD" && method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    return easy;
}

void URLConnection::Transfer::releaseHandleState() {
    curl_slist_free_all(headerList);
    headerList = nullptr;
    bodyStream.reset();
}

// Performs a single request of the load. An empty result means either success or cancellation, so
// run() must look at cancelled_ before it uses the response.
std::optional<Error> URLConnection::Transfer::perform() {
    // Everything that describes one answer is reset here, since the same Transfer serves each
    // redirect and retry. startedAt, basicCredential and authFailures are left alone because they
    // span requests.
    headerReader.reset(current.url);
    responseHeld = false;
    heldBody.clear();
    cacheable = false;
    cacheBody.clear();
    uploaded = 0;
    received = 0;
    tooLarge = false;
    headerBytes = 0;
    headerTooLarge = false;
    headerComplete = false;
    challengeCancelled = false;
    defaultTrustRefused = false;

    CURLU* parsed = curl_url();
    if (current.url.empty() || curl_url_set(parsed, CURLUPART_URL, current.url.c_str(), 0) != CURLUE_OK) {
        curl_url_cleanup(parsed);
        return urlError(URLErrorUnsupportedURL, "unsupported URL", current.url);
    }
    char* hostPart = nullptr;
    char* portPart = nullptr;
    curl_url_get(parsed, CURLUPART_HOST, &hostPart, 0);
    // The flag fills in the scheme's own port when the URL names none, so an https URL gives 443
    // to the protection space.
    curl_url_get(parsed, CURLUPART_PORT, &portPart, CURLU_DEFAULT_PORT);
    host = hostPart ? hostPart : "";
    // An IPv6 literal comes in square brackets; the trust evaluation and the protection space get
    // it without them.
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    port = portPart ? std::atoi(portPart) : 0;
    curl_free(hostPart);
    curl_free(portPart);
    curl_url_cleanup(parsed);

    CURL* easy = makeHandle();
    if (!easy) return urlError(URLErrorUnknown, "The loading system could not start.", current.url);
    {
        std::lock_guard lock(multiMutex);
        multi = curl_multi_init();
        curl_multi_add_handle(multi, easy);
    }
    // Starts the idle time afresh, so that time spent between two requests does not count against
    // this one.
    touch();
    // Two limits apply: the idle time counts from the last activity, 60 seconds if the request
    // sets none, and the deadline from the start of the load, 300 seconds if unset. Redirects
    // therefore renew the first but share the second.
    const Duration timeout = Timeout::length(seconds(current.timeoutInterval > 0 ? current.timeoutInterval : 60.0));
    const Duration deadline = Timeout::length(seconds(current.deadlineInterval > 0 ? current.deadlineInterval : 300.0));
    std::optional<Error> failure;
    CURLcode result = CURLE_OK;
    bool done = false;
    int running = 0;
    while (!done) {
        curl_multi_perform(multi, &running);
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
        // A program that ends needs no answer from anyone: its loads stop with it, whatever
        // the other party does, and deliver nothing (no loop turns for them any more).
        if (!done && ProcessExit::ending()) connection.cancelled_ = true;
        // Comes before the time checks, so an answer that has just completed is not reported as
        // timed out.
        if (done || connection.cancelled_) break;
        const TimePoint now = Clock::now();
        const Duration idleLeft = timeout - (now - lastActivity);
        const Duration deadlineLeft = deadline - (now - startedAt);
        if (idleLeft <= Duration::zero()) {
            failure = timedOut("The request timed out.", easy, running);
            break;
        }
        if (deadlineLeft <= Duration::zero()) {
            failure = timedOut("The request took longer than its deadline.", easy, running);
            break;
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::realDuration(std::min(idleLeft, deadlineLeft)));
        // The cast above cuts fractions off, so 1 ms is added to avoid waking just before the
        // limit. 30 s left becomes 30001 and is cut to 50, which bounds how long the end of the
        // program goes unnoticed; cancel() wakes the poll itself.
        int waitMs = static_cast<int>(std::clamp<long long>(remaining.count() + 1, 1, 50));
        curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    {
        // Under the lock, so that cancel() finds either a live handle or null, never one being
        // freed. The easy handle has to leave the multi handle before either is cleaned up.
        std::lock_guard lock(multiMutex);
        curl_multi_remove_handle(multi, easy);
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    curl_easy_cleanup(easy);
    // Read now, because releaseHandleState() drops the stream.
    bool streamFailed = bodyStream && bodyStream->streamStatus() == StreamStatus::Error;
    releaseHandleState();
    if (failure || connection.cancelled_ || result == CURLE_OK) return failure;
    // Both length checks come before libcurl's result is looked at: a callback that returns 0
    // shows up there only as a general write error.
    if (tooLarge) return tooLargeError();
    if (headerTooLarge) {
        return urlError(URLErrorDataLengthExceedsMaximum,
                        "The answer's header is longer than the " + std::to_string(kLargestHeader) + " bytes allowed.", current.url);
    }

    switch (result) {
    case CURLE_COULDNT_CONNECT: return urlError(URLErrorCannotConnectToHost, "Could not connect to the server.", current.url);
    case CURLE_COULDNT_RESOLVE_HOST:
        return urlError(URLErrorCannotFindHost, "A server with the specified hostname could not be found.", current.url);
    case CURLE_OPERATION_TIMEDOUT: return urlError(URLErrorTimedOut, "The request timed out.", current.url);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return urlError(URLErrorUnsupportedURL, "unsupported URL", current.url);
    case CURLE_READ_ERROR:
    // A body stream that failed ends up here through onRead. Without a stream failure the cause is
    // looked for further down.
    case CURLE_ABORTED_BY_CALLBACK:
        if (streamFailed) return urlError(URLErrorRequestBodyStreamExhausted, "The request body stream could not be read.", current.url);
        break;
    default: break;
    }
    // The two refusals are tested before the general TLS error, as a handshake ended by onVerify
    // would otherwise be reported as just that.
    if (challengeCancelled) return urlError(URLErrorUserCancelledAuthentication, "The server's certificate was refused.", current.url);
    if (defaultTrustRefused) return urlError(URLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", current.url);
    if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR) {
        return urlError(URLErrorSecureConnectionFailed, "An SSL error has occurred and a secure connection to the server cannot be made.", current.url);
    }
    return urlError(URLErrorNetworkConnectionLost, std::string("The network connection was lost. (") + curl_easy_strerror(result) + ")", current.url);
}

// A time-out's error names what the load was waiting for, so that one ending an answer that
// should have kept coming says where its bytes stopped.
Error URLConnection::Transfer::timedOut(const std::string& what, CURL* easy, int running) const {
    char state[320];
    std::snprintf(state, sizeof state,
                  " (waiting for %s; the last byte %.1f s ago; %d transfer(s) running in the library; %d delivery(ies) "
                  "queued on the loop; its slowest answer %.1f s)",
                  waitingFor(easy).c_str(), toSeconds(Clock::now() - lastActivity), running,
                  connection.undelivered_.load(), toSeconds(longestLoopAnswer));
    return urlError(URLErrorTimedOut, what + state, current.url);
}

// libcurl leaves each of these times at 0 until its phase is over, so the first zero in order
// names the phase the load is stuck in. An https load with a connect time but no TLS time is in
// its handshake. Plain http has no TLS time at all, hence the look at the scheme.
std::string URLConnection::Transfer::waitingFor(CURL* easy) const {
    curl_off_t connected = 0;
    curl_off_t secured = 0;
    curl_off_t requestSent = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &secured);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &requestSent);
    if (connected == 0) return "the connection";
    if (secured == 0 && current.url.rfind("https:", 0) == 0) return "the TLS handshake";
    if (requestSent == 0) return "the request to go out";
    if (headerBytes == 0) return "the answer's first byte";
    if (!headerComplete) return "the rest of the answer's header";
    return "more of the body after " + std::to_string(received) + " byte(s)";
}

std::shared_ptr<URLConnection> URLConnection::create(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate) {
    initCurlOnce();
    return std::shared_ptr<URLConnection>(new URLConnection(std::move(request), std::move(delegate)));
}

URLConnection::URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

URLConnection::~URLConnection() = default;

// Belongs before start(), which otherwise takes the calling thread's loop.
void URLConnection::scheduleInRunLoop(std::shared_ptr<RunLoop> loop) {
    std::lock_guard lock(mutex_);
    loop_ = std::move(loop);
}

void URLConnection::start() {
    // The exchange lets just the first call through, so a connection can be loaded once only, and
    // one cancelled beforehand does not run at all.
    if (started_.exchange(true) || cancelled_) return;
    {
        std::lock_guard lock(mutex_);
        if (!loop_) loop_ = RunLoop::current();
        // The connection holds itself while it loads, so the caller may let go of it. This cycle
        // is broken only by end(), so each way out of run() has to reach it.
        keepAlive_ = shared_from_this();
        transfer_ = std::make_shared<Transfer>(*this);
    }
    // On the dispatch pool, so that the transfer counts as running work when the process ends.
    auto self = shared_from_this();
    DispatchQueue::global()->async([self] { self->run(); });
}

// Sets the flag and wakes the worker; no delegate method is called for it. Deliveries already
// queued see the flag when their turn comes and are dropped.
void URLConnection::cancel() {
    if (cancelled_.exchange(true)) return;
    std::shared_ptr<Transfer> transfer;
    {
        std::lock_guard lock(mutex_);
        transfer = transfer_;
    }
    if (transfer) {
        std::lock_guard lock(transfer->multiMutex);
        // multi is null between two requests; the worker then finds the flag at its next check.
        // curl_multi_wakeup is one of the few calls allowed from another thread.
        if (transfer->multi) curl_multi_wakeup(transfer->multi);
    }
}

// Queues a delegate call without waiting for it. The loop pointer is copied under the lock and
// used outside it, so posting does not happen with mutex_ held.
void URLConnection::deliver(std::function<void(URLConnectionDelegate&)> call) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        loop = loop_;
    }
    auto self = shared_from_this();
    ++undelivered_;
    loop->post([self, call = std::move(call)] {
        // Counted down before the check, so that a dropped delivery does not stay in the number a
        // time-out's error reports.
        --self->undelivered_;
        if (self->cancelled_ || !self->delegate_) return;
        call(*self->delegate_);
    });
}

// The question runs on the connection's loop while this transfer thread waits. A loop that
// has stopped (the program ends) answers nothing: the fallback, a refusal, is taken at once.
template <typename T>
T URLConnection::askOnLoop(std::function<T(URLConnectionDelegate&)> question, T fallback) {
    auto self = shared_from_this();
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(mutex_);
        loop = loop_;
    }
    T got = fallback;
    const TimePoint asked = Clock::now();
    // got and question are captured by reference, which holds because this thread stays in
    // runAndWait until the closure is done. On a cancelled load or without a delegate, got keeps
    // the fallback.
    const bool answered = loop->runAndWait([self, &got, &question] {
        if (!self->cancelled_ && self->delegate_) got = question(*self->delegate_);
    });
    if (!answered) return fallback;
    // Counts the wait as activity, so that a slow delegate does not use up the peer's idle time.
    // The load's deadline still runs on.
    transfer_->loopAnswered(Clock::now() - asked);
    return got;
}

void URLConnection::run() {
    const ProcessExit::WorkName naming("a request to " + withoutQuery(request_.url));
    // Stays valid for the whole of run(): transfer_ is reset only by the closure that end() posts
    // afterwards.
    Transfer& transfer = *transfer_;
    transfer.current = request_;
    transfer.startedAt = Clock::now();
    int redirects = 0;
    // Each pass sends one request. A retry with credentials or a followed redirect continues the
    // loop; whatever else happens leaves it and goes on to end().
    while (!cancelled_) {
        std::optional<Error> failure = transfer.perform();
        if (cancelled_) break;
        if (failure) {
            deliver([self = shared_from_this(), error = *failure](URLConnectionDelegate& delegate) {
                delegate.connectionDidFailWithError(*self, error);
            });
            break;
        }
        auto response = transfer.headerReader.response();
        if (response && transfer.responseHeld && response->statusCode == 401) {
            // Without a usable credential control falls to the held-answer delivery below, and the
            // 401 becomes the final answer.
            if (transfer.answerBasicChallenge()) continue;
        } else if (response && transfer.responseHeld) {
            if (++redirects > kMaxRedirects) {
                deliver([self = shared_from_this(), url = transfer.current.url](URLConnectionDelegate& delegate) {
                    delegate.connectionDidFailWithError(*self, urlError(URLErrorHTTPTooManyRedirects, "too many HTTP redirects", url));
                });
                break;
            }
            HTTPRedirect redirect(transfer.current, *response);
            if (!redirect.isSupported()) {
                deliver([self = shared_from_this(), url = redirect.target()](URLConnectionDelegate& delegate) {
                    delegate.connectionDidFailWithError(*self, urlError(URLErrorUnsupportedURL, "unsupported URL", url));
                });
                break;
            }
            const URLRequest& next = redirect.nextRequest();
            std::shared_ptr<const HTTPURLResponse> redirectResponse = response;
            // The delegate may return the proposed request, another one, or nothing. Nothing means
            // the redirect is not followed, and its own answer and body are delivered as the
            // result.
            auto follow = askOnLoop<std::optional<URLRequest>>(
                [self = shared_from_this(), next, redirectResponse](URLConnectionDelegate& delegate) {
                    return delegate.connectionWillSendRequest(*self, next, redirectResponse);
                },
                std::nullopt);
            // A cancelled load also yields an empty follow, which must not be taken for a delegate
            // that declined the redirect.
            if (cancelled_) break;
            if (follow) {
                // Compares the request the delegate returned, not the one proposed to it. On
                // another origin the credential is dropped so that it is not sent there, and that
                // server's failures count from 0.
                if (!HTTPRedirect::sameOrigin(follow->url, transfer.current.url)) {
                    transfer.basicCredential.reset();
                    transfer.authFailures = 0;
                }
                transfer.current = *follow;
                continue;
            }
        }
        // Ordinary answers went to the delegate from headersComplete() and onBody() while they
        // arrived; a held one has not been shown to it yet.
        if (response && transfer.responseHeld) {
            std::shared_ptr<const HTTPURLResponse> delivered = response;
            deliver([self = shared_from_this(), delivered, body = transfer.heldBody](URLConnectionDelegate& delegate) {
                delegate.connectionDidReceiveResponse(*self, delivered);
                if (!body.empty()) delegate.connectionDidReceiveData(*self, body);
            });
        }
        std::optional<CachedURLResponse> proposed;
        // cacheable is still true only if the collected body stayed within the cache's limit, so a
        // proposed body is complete.
        if (response && !transfer.responseHeld && transfer.cacheable) proposed = CachedURLResponse{response, std::move(transfer.cacheBody)};
        deliver([self = shared_from_this(), proposed = std::move(proposed)](URLConnectionDelegate& delegate) {
            if (proposed) {
                // The delegate may change the entry or return none to keep it out of the cache. It
                // is stored under the URL of the answer proposed, whatever the returned entry
                // holds.
                if (auto stored = delegate.connectionWillCacheResponse(*self, *proposed)) {
                    URLCache::shared().storeCachedResponse(*stored, proposed->response->url);
                }
                if (self->cancelled_) return;  // cancelled while asked
            }
            delegate.connectionDidFinishLoading(*self);
        });
        break;
    }
    end();
}

void URLConnection::end() {
    // The delegate and the self reference go once every delivery queued before has run.
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<URLConnection> self;
    {
        std::lock_guard lock(mutex_);
        loop = loop_;
        // The member is emptied here, and the closure below then keeps the connection alive until
        // the loop has run it, even if the caller has let go.
        self = std::move(keepAlive_);
    }
    loop->post([self] {
        std::lock_guard lock(self->mutex_);
        self->delegate_.reset();
        self->transfer_.reset();
    });
}

}  // namespace platform
