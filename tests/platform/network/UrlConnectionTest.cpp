// test-labels: threads
// URL loading against a scripted HTTP responder on loopback: the delegate's events in
// order on its run loop, bodies and upload progress, redirects, HTTP authentication,
// the offer to the memory cache, cancellation, refused connections and the idle time-out.
#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ProcessExit.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/ByteInputStream.h"
#include "platform/network/URLConnection.h"
#include "tests/support/HostileHTTPServer.h"

using namespace platform;

namespace {

// Answers each connection with what the script returns for the request's text; an empty
// answer keeps the connection open without answering until the responder stops.
class Responder {
public:
    using Script = std::function<std::string(const std::string& request)>;

    // Binds to port 0, so the kernel picks a free port and getsockname reads it back into port_.
    // The socket is already listening before the thread starts, so a client that connects before
    // the first accept waits in the backlog instead of being refused. The thread starts last
    // because serve() uses listener_.
    explicit Responder(Script script) : script_(std::move(script)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters. The flag is set first, then shutdown wakes an accept that is blocked in
    // serve(), and the join guarantees that the thread is gone. Only after that may held_ be read
    // here, because serve() appends to it without taking the lock.
    ~Responder() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        for (int fd : held_) close(fd);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy taken under the lock, because the responder's thread may append while a test
    // is looking. Two calls can therefore return lists of different length.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Serves one connection at a time on the responder's own thread. The request is recorded
    // before the script runs, so a test that waits on requests() sees it even when no answer will
    // follow.
    void serve() {
        while (!stopping_) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string request = readRequest(fd);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            std::string answer = script_(request);
            if (answer.empty()) {
                // The descriptor is kept, not closed, because closing it would tell the client
                // that the connection had ended. The destructor closes it after the join.
                held_.push_back(fd);
                continue;
            }
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            // One answer per connection: closing here matches the Connection: close header that
            // answer() writes, so a redirect or a retry arrives as a new connection with its own
            // entry in requests_.
            close(fd);
        }
    }
    // Reads until the headers and the announced body have arrived. For example, with the blank
    // line found at offset 100 and Content-Length: 9, expected becomes 100 + 4 + 9 = 113, and
    // reading goes on until the text holds 113 bytes. Without a Content-Length the request counts
    // as complete right after the blank line.
    static std::string readRequest(int fd) {
        std::string text;
        char buffer[4096];
        // npos means that the end of the headers has not been seen yet; once the length is worked
        // out it is not computed again.
        size_t expected = std::string::npos;
        while (true) {
            size_t end = text.find("\r\n\r\n");
            if (end != std::string::npos && expected == std::string::npos) {
                size_t at = text.find("Content-Length: ");
                // The name, colon and space take 16 characters, so the number starts at at + 16.
                // Requiring at < end keeps the same words inside a body from being read as a
                // header.
                expected = end + 4 + (at != std::string::npos && at < end ? std::stoul(text.substr(at + 16)) : 0);
            }
            if (expected != std::string::npos && text.size() >= expected) return text;
            ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            // On a closed connection or an error the part read so far is returned, so a cut-off
            // request is still recorded and handed to the script.
            if (got <= 0) return text;
            text.append(buffer, static_cast<size_t>(got));
        }
    }

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> held_;
};

// Builds a full response whose Content-Length is taken from the body, so "hello body" announces
// 10. Text passed in extraHeaders goes in as it is, so each header in it must bring its own \r\n.
std::string answer(int status, const std::string& body, const std::string& extraHeaders = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
}

// Records every delegate event as a line of text.
class Recorder : public URLConnectionDelegate {
public:
    // Holds responses, redirects, challenges and the ending in the order they came. Body data,
    // upload progress and cache offers are kept in other fields and do not appear here.
    std::vector<std::string> events;
    std::string body;
    std::optional<Error> error;
    // Set by both endings, success and failure; load() turns the loop until it becomes true. Tests
    // tell the two apart by error.
    bool ended = false;
    // Sticky: one call away from the main thread leaves it true for the rest of the load.
    bool offLoop = false;
    // The running total from the latest progress call, not the size of the latest piece.
    int64_t uploaded = 0;
    // When unset, the proposed request is returned unchanged and the redirect is followed. A hook
    // that returns an empty optional declines it.
    std::function<std::optional<URLRequest>(const URLRequest&, const std::shared_ptr<const HTTPURLResponse>&)> redirect;
    std::function<void(const std::shared_ptr<URLAuthenticationChallenge>&)> challenge;
    // The offers to the cache, and the answer to give (the offer itself when unset).
    std::vector<CachedURLResponse> cacheOffers;
    // Becomes true if an offer arrives after the load has already ended, which is how a test
    // checks the order of the two without an entry in events.
    bool finishedBeforeCacheOffer = false;
    std::function<std::optional<CachedURLResponse>(const CachedURLResponse&)> cacheAnswer;

    // The failure count is part of the noted text, so successive attempts can be told apart in
    // events. The challenge gets a reply even when no hook is set, through the default handling.
    void connectionWillSendRequestForAuthenticationChallenge(URLConnection&, const std::shared_ptr<URLAuthenticationChallenge>& c) override {
        note("challenge " + c->protectionSpace().authenticationMethod + " " + std::to_string(c->previousFailureCount()));
        if (challenge) challenge(c);
        else c->performDefaultHandling();
    }
    std::optional<URLRequest> connectionWillSendRequest(URLConnection&, const URLRequest& request,
                                                        const std::shared_ptr<const HTTPURLResponse>& response) override {
        note("redirect " + std::to_string(response->statusCode) + " " + request.url);
        return redirect ? redirect(request, response) : request;
    }
    void connectionDidSendBodyData(URLConnection&, int64_t, int64_t total, int64_t) override { uploaded = total; }
    void connectionDidReceiveResponse(URLConnection&, const std::shared_ptr<const HTTPURLResponse>& response) override {
        note("response " + std::to_string(response->statusCode) + " " + response->mimeType);
    }
    // Appends without noting an event: the number of pieces a body arrives in depends on the
    // network, and noting them would make the compared event lists vary from run to run. The
    // thread check is repeated here because note() is not called.
    void connectionDidReceiveData(URLConnection&, const Bytes& data) override {
        offLoop = offLoop || !RunLoop::isMainThread();
        body += stringFromBytes(data);
    }
    std::optional<CachedURLResponse> connectionWillCacheResponse(URLConnection&, const CachedURLResponse& proposed) override {
        finishedBeforeCacheOffer = finishedBeforeCacheOffer || ended;
        cacheOffers.push_back(proposed);
        return cacheAnswer ? cacheAnswer(proposed) : proposed;
    }
    void connectionDidFinishLoading(URLConnection&) override {
        note("finish");
        ended = true;
    }
    void connectionDidFailWithError(URLConnection&, const Error& failure) override {
        note("fail " + std::to_string(failure.code));
        error = failure;
        ended = true;
    }

private:
    void note(const std::string& event) {
        offLoop = offLoop || !RunLoop::isMainThread();
        events.push_back(event);
    }
};

// Runs one load on the main loop and returns true once the recorder has seen an ending, whether
// finish or failure. False means that the wait ran out first, so callers assert on the result
// before they look at error or body.
bool load(const std::shared_ptr<Recorder>& recorder, URLRequest request,
          Duration wait = std::chrono::seconds(20)) {
    auto connection = URLConnection::create(std::move(request), recorder);
    // The loop is assigned before start, so the first event already has somewhere to go.
    connection->scheduleInRunLoop(RunLoop::main());
    connection->start();
    return RunLoop::main()->runUntil([&] { return recorder->ended; }, wait);
}

// Waits in real time without turning any loop: what is waited for must come from elsewhere.
bool waitWithoutTurning(const std::function<bool()>& predicate, std::chrono::seconds timeout) {
    // Uses steady_clock directly and not the platform's Clock, so a changed time scale does not
    // stretch or shorten this wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The predicate is tested before the deadline, so a condition that already holds succeeds even
    // with a timeout of zero.
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

// A question the transfer puts to its loop (a redirect to follow, an HTTP challenge) while
// nobody turns that loop any more (its run() ended on a stop, as at the program's end) is
// refused at once: the transfer's worker ends without the loop turning, and the delegate,
// once its loop turns again, hears the answer as it stood, never the question.
TEST(UrlConnectionTest, QuestionsToAStoppedLoopAreRefusedAtOnce) {
    struct Case {
        const char* name;
        std::string answer;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"challenge",
         answer(401, "who are you", "WWW-Authenticate: Basic realm=\"pos\"\r\n"),
         {"response 401 text/plain", "finish"}},
        {"redirect", answer(302, "moved", "Location: /elsewhere\r\n"), {"response 302 text/plain", "finish"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new responder for each case, so that the request count checked below covers this case
        // alone.
        Responder responder([&](const std::string&) { return c.answer; });
        // The posted task stops the loop from inside its own run(), so run() returns and the
        // connection below starts against a loop that has been stopped.
        RunLoop::main()->post([] { RunLoop::main()->stop(); });
        RunLoop::main()->run();
        auto recorder = std::make_shared<Recorder>();
        auto connection = URLConnection::create(URLRequest(responder.url("/ask")), recorder);
        connection->scheduleInRunLoop(RunLoop::main());
        connection->start();
        // Both conditions are needed. The request count keeps the wait from ending before the
        // transfer has reached the responder, and the empty work list shows that the worker is
        // done. A count of exactly one also means that the redirect was not followed to
        // /elsewhere.
        EXPECT_TRUE(waitWithoutTurning(
            [&] { return responder.requests().size() == 1 && ProcessExit::unfinishedWork().empty(); },
            std::chrono::seconds(10)))
            << "the transfer still waits for its loop";
        // Only now does the loop turn again and deliver what was queued. The expected events hold
        // no challenge or redirect line, just the 401 or 302 as an ordinary response and the
        // finish.
        ASSERT_TRUE(RunLoop::main()->runUntil([&] { return recorder->ended; }, std::chrono::seconds(20)));
        EXPECT_EQ(recorder->events, c.events);
    }
}

TEST(UrlConnectionTest, EventsArriveInOrderOnTheScheduledLoop) {
    Responder responder([](const std::string&) { return answer(200, "hello body"); });
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(load(recorder, URLRequest(responder.url("/hello"))));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200 text/plain", "finish"}));
    EXPECT_EQ(recorder->body, "hello body");
    EXPECT_FALSE(recorder->offLoop);
}

TEST(UrlConnectionTest, BodiesAndHeadersAreSent) {
    Responder responder([](const std::string&) { return answer(201, ""); });
    auto recorder = std::make_shared<Recorder>();
    URLRequest request(responder.url("/items"));
    request.httpMethod = "PUT";
    request.setValue("yes", "X-Custom");
    request.httpBody = bytesFromString("payload=1");
    ASSERT_TRUE(load(recorder, request));
    std::string sent = responder.requests().at(0);
    // rfind with position 0 can match only at the start of the text, so this is a prefix test; the
    // same form is used in the scripts below.
    EXPECT_EQ(sent.rfind("PUT /items HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(sent.find("X-Custom: yes\r\n"), std::string::npos);
    // The body "payload=1" is 9 characters long and must be the very end of the request.
    EXPECT_EQ(sent.substr(sent.size() - 9), "payload=1");

    auto streamed = std::make_shared<Recorder>();
    URLRequest post(responder.url("/upload"));
    post.httpMethod = "POST";
    // The body comes from a stream this time. The Content-Length set by hand tells readRequest()
    // to wait for all 5000 bytes; without it the recorded request could end at the headers.
    post.httpBodyStream = ByteInputStream::withData(Bytes(5000, 'z'));
    post.setValue("5000", "Content-Length");
    ASSERT_TRUE(load(streamed, post));
    EXPECT_EQ(streamed->uploaded, 5000);
    // The same responder serves both loads, so the upload is the second entry, at index 1.
    EXPECT_EQ(responder.requests().at(1).substr(responder.requests().at(1).size() - 5000), std::string(5000, 'z'));
}

TEST(UrlConnectionTest, RedirectsAreOfferedToTheDelegate) {
    Responder responder([](const std::string& request) {
        if (request.rfind("GET /old", 0) == 0) return answer(302, "moved", "Location: /new\r\n");
        return answer(200, "new place");
    });
    auto follows = std::make_shared<Recorder>();
    ASSERT_TRUE(load(follows, URLRequest(responder.url("/old"))));
    // The Location sent was the relative /new, while the delegate is shown the absolute URL, so it
    // has been resolved against the request's URL by then.
    EXPECT_EQ(follows->events, (std::vector<std::string>{"redirect 302 " + responder.url("/new"), "response 200 text/plain", "finish"}));
    EXPECT_EQ(follows->body, "new place");

    auto stops = std::make_shared<Recorder>();
    // Declining a redirect is not a failure: the 302 itself becomes the final response and its
    // body is delivered. In events, index 0 is the offer and index 1 the response.
    stops->redirect = [](const URLRequest&, const auto&) { return std::optional<URLRequest>(); };
    ASSERT_TRUE(load(stops, URLRequest(responder.url("/old"))));
    EXPECT_EQ(stops->events.at(1), "response 302 text/plain");
    EXPECT_EQ(stops->body, "moved");
}

// Redirects lead only to http and https, and the request's credentials go no further
// than the origin (scheme, host and port) they were set for.
TEST(UrlConnectionTest, RedirectsStayOnTheWebAndKeepCredentialsAtHome) {
    // The process id in the name keeps test processes running at the same time from sharing, or
    // removing, each other's file.
    auto localFile = std::filesystem::temp_directory_path() / ("redirect-target-" + std::to_string(getpid()) + ".txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any load could try to read it.
    std::ofstream(localFile) << "local file contents";
    // Same scheme and host as the home responder but a different port, which is enough to make it
    // another origin.
    Responder elsewhere([](const std::string&) { return answer(200, "elsewhere"); });
    struct Case {
        const char* name;
        std::string location;
        bool followed;
        bool credentialsKept;
    };
    const Case cases[] = {
        {"file URL", "file://" + localFile.string(), false, false},
        {"another scheme", "ftp://127.0.0.1:" + std::to_string(elsewhere.port()) + "/x", false, false},
        {"another origin", elsewhere.url("/landing"), true, false},
        {"same origin", "/landing", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Responder home([&c](const std::string& request) {
            if (request.rfind("GET /start", 0) == 0) return answer(302, "moved", "Location: " + c.location + "\r\n");
            return answer(200, "home");
        });
        // This responder outlives the single cases, so its count is remembered here and compared
        // with the count after the load, not with zero.
        size_t elsewhereBefore = elsewhere.requests().size();
        URLRequest request(home.url("/start"));
        request.setValue("Basic dXNlcjpwYXNz", "Authorization");
        request.setValue("session=s3cr3t", "Cookie");
        auto recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(load(recorder, request));
        EXPECT_EQ(recorder->body.find("local file"), std::string::npos);
        if (!c.followed) {
            ASSERT_TRUE(recorder->error);
            EXPECT_EQ(recorder->error->code, URLErrorUnsupportedURL);
            // One request means that only /start was fetched; the redirect was turned down without
            // a second connection to either responder.
            EXPECT_EQ(home.requests().size(), 1u);
            EXPECT_EQ(elsewhere.requests().size(), elsewhereBefore);
            continue;
        }
        ASSERT_FALSE(recorder->error);
        // The last request is the one made after the redirect. For the same origin, home has seen
        // /start and then /landing; for another origin, /landing is found at the other responder.
        const std::string landed = c.credentialsKept ? home.requests().back() : elsewhere.requests().back();
        EXPECT_EQ(landed.rfind("GET /landing", 0), 0u);
        // Compares presence with the expectation, so one line checks both directions: the header
        // must be there for the same origin and must be missing for another.
        EXPECT_EQ(landed.find("Authorization: Basic dXNlcjpwYXNz") != std::string::npos, c.credentialsKept);
        EXPECT_EQ(landed.find("Cookie: session=s3cr3t") != std::string::npos, c.credentialsKept);
    }
    std::filesystem::remove(localFile);
}

// The loader fetches nothing but http and https, even when asked for a file directly.
TEST(UrlConnectionTest, NonWebSchemesAreRefused) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "dict://127.0.0.1:1/x"}) {
        auto recorder = std::make_shared<Recorder>();
        ASSERT_TRUE(load(recorder, URLRequest(url)));
        ASSERT_TRUE(recorder->error) << url;
        EXPECT_EQ(recorder->error->code, URLErrorUnsupportedURL) << url;
        EXPECT_TRUE(recorder->body.empty()) << url;
    }
}

// The first credential is rejected with another 401, which raises the failure count from 0 to 1,
// and the second is accepted. The last branch of the hook ends the exchange if a further challenge
// comes, so a failing run does not go on asking.
TEST(UrlConnectionTest, BasicAuthenticationIsAskedOfTheDelegate) {
    Responder responder([](const std::string& request) {
        if (request.find("Authorization: Basic dXNlcjpyaWdodA==") != std::string::npos) return answer(200, "welcome");
        return answer(401, "who are you", "WWW-Authenticate: Basic realm=\"pos\"\r\n");
    });
    auto recorder = std::make_shared<Recorder>();
    recorder->challenge = [](const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        if (challenge->previousFailureCount() == 0) challenge->useCredential(URLCredential::withUser("user", "wrong"));
        else if (challenge->previousFailureCount() == 1) challenge->useCredential(URLCredential::withUser("user", "right"));
        else challenge->continueWithoutCredential();
    };
    ASSERT_TRUE(load(recorder, URLRequest(responder.url("/private"))));
    // The 401 answers that led to the challenges do not show up as responses; the delegate hears
    // only the one that settled the exchange.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"challenge NSURLAuthenticationMethodHTTPBasic 0",
                                                          "challenge NSURLAuthenticationMethodHTTPBasic 1",
                                                          "response 200 text/plain", "finish"}));
    auto refused = std::make_shared<Recorder>();
    refused->challenge = [](const auto& challenge) { challenge->continueWithoutCredential(); };
    ASSERT_TRUE(load(refused, URLRequest(responder.url("/private"))));
    // Going on without a credential delivers the 401 as a normal response with its body. The
    // challenge is at index 0, so the response is at index 1.
    EXPECT_EQ(refused->events.at(1), "response 401 text/plain");
    EXPECT_EQ(refused->body, "who are you");
}

TEST(UrlConnectionTest, CancelStopsEveryLaterEvent) {
    Responder responder([](const std::string&) { return std::string(); });  // never answers
    auto recorder = std::make_shared<Recorder>();
    auto connection = URLConnection::create(URLRequest(responder.url("/hang")), recorder);
    connection->scheduleInRunLoop(RunLoop::main());
    connection->start();
    // Cancelling only after the responder has the request makes sure that a transfer in progress
    // is cancelled, not one that has yet to connect.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !responder.requests().empty(); }, std::chrono::seconds(10)));
    connection->cancel();
    // The predicate is never true, so the loop turns for the whole 100 ms and any event still on
    // its way would be delivered and recorded.
    RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder->events.empty());
}

TEST(UrlConnectionTest, FailuresCarryTheirCodes) {
    auto refused = std::make_shared<Recorder>();
    // Relies on nothing listening on port 1 of the loopback interface, so the connection is
    // refused at once and no time-out is involved.
    ASSERT_TRUE(load(refused, URLRequest("http://127.0.0.1:1/nothing")));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, URLErrorCannotConnectToHost);
    EXPECT_EQ(refused->error->userInfo.at(URLErrorFailingURLKey), "http://127.0.0.1:1/nothing");

    auto malformed = std::make_shared<Recorder>();
    ASSERT_TRUE(load(malformed, URLRequest("")));
    EXPECT_EQ(malformed->error->code, URLErrorUnsupportedURL);
}

TEST(UrlConnectionTest, SilentServerTimesOutInLogicalTime) {
    Responder responder([](const std::string&) { return std::string(); });
    // One logical second now lasts 10 real milliseconds, so the 60 second time-out of the request
    // passes in about 0.6 real seconds.
    Clock::setTimeScale(0.01);
    auto recorder = std::make_shared<Recorder>();
    URLRequest request(responder.url("/silent"), 60.0);
    bool ended = load(recorder, request, std::chrono::seconds(3000));  // 30 real seconds
    // Restored before the assertions: a failing ASSERT returns from the test, and the scale would
    // then stay changed for the tests that follow.
    Clock::setTimeScale(1);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, URLErrorTimedOut);
}

TEST(UrlConnectionTest, BodiesLongerThanTheRequestAllowsAreRefusedBeforeTheyAreKept) {
    using Body = test::HostileHTTPServer::Body;
    constexpr int64_t kLimit = 64 * 1024;
    struct Case {
        Body body;
        int64_t limit;
        int64_t named;  // the limit the error names: a redirect's body has its own
        // False where the load fails before the delegate is given a response, as when the
        // announced length alone is already over the limit.
        bool responseSeen;
    };
    const int64_t standard = URLRequest::kDefaultMaximumBodyLength;
    const Case cases[] = {
        {Body::Endless, kLimit, kLimit, true},
        {Body::DeclaredHuge, kLimit, kLimit, false},
        {Body::EndlessRedirect, standard, kLimit, false},
        {Body::Endless, standard, standard, true},
        {Body::EndlessHeader, standard, 256 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.body));
        test::HostileHTTPServer server(c.body);
        auto recorder = std::make_shared<Recorder>();
        URLRequest request(server.url("/endless"));
        request.maximumBodyLength = c.limit;
        ASSERT_TRUE(load(recorder, request, std::chrono::seconds(60)));
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->code, URLErrorDataLengthExceedsMaximum);
        // The error text must contain the limit that was hit, such as 65536 for kLimit. In the
        // redirect case that number is expected although the request itself allows the larger
        // standard length.
        EXPECT_NE(recorder->error->description.find(std::to_string(c.named)), std::string::npos)
            << recorder->error->description;
        // What reached the delegate before the failure may not exceed the limit either, so the
        // excess is cut off before delivery.
        EXPECT_LE(static_cast<int64_t>(recorder->body.size()), c.limit);
        // events is not empty here, because the failure itself is noted; where no response was
        // seen, the first entry is that failure.
        EXPECT_EQ(recorder->events.front() == "response 200 text/plain", c.responseSeen);
    }

    // A HEAD answer announces the length of a body it does not send: nothing to refuse.
    Responder responder([](const std::string&) {
        return std::string("HTTP/1.1 200 X\r\nContent-Type: text/plain\r\nContent-Length: 1610612736\r\nConnection: close\r\n\r\n");
    });
    auto head = std::make_shared<Recorder>();
    URLRequest request(responder.url("/large"));
    request.httpMethod = "HEAD";
    // The announced 1610612736 bytes are far above this limit of 65536, so the load can finish
    // only if the length is not held against a HEAD request.
    request.maximumBodyLength = kLimit;
    ASSERT_TRUE(load(head, request));
    EXPECT_EQ(head->events, (std::vector<std::string>{"response 200 text/plain", "finish"}));
}

// The trickle never ends by itself: a deadline that does not fire shows as the server still
// trickling long after it was due, and the test stops there rather than at a wait of its own.
TEST(UrlConnectionTest, ABodyTrickledWithinTheIdleTimeOutEndsAtTheDeadline) {
    test::HostileHTTPServer server(test::HostileHTTPServer::Body::Trickle);
    // One byte each 50 ms: this many are sent 10 s after the 0.5 s deadline.
    constexpr uint64_t kLongPastTheDeadline = 210;
    auto recorder = std::make_shared<Recorder>();
    // The idle time-out of 30 seconds cannot be what ends this load, since a byte arrives every 50
    // ms; that leaves the 0.5 second deadline.
    URLRequest request(server.url("/trickle"), 30.0);
    request.deadlineInterval = 0.5;
    auto connection = URLConnection::create(request, recorder);
    connection->scheduleInRunLoop(RunLoop::main());
    connection->start();
    // Stops at whichever comes first: the load's end, or 210 bytes sent, which at 50 ms each takes
    // 10.5 seconds. The 60 seconds are only a backstop in case the server stalls.
    RunLoop::main()->runUntil([&] { return recorder->ended || server.sent() >= kLongPastTheDeadline; }, std::chrono::seconds(60));
    ASSERT_TRUE(recorder->error) << server.sent() << " byte(s) trickled and the load goes on";
    EXPECT_EQ(recorder->error->code, URLErrorTimedOut);
    // The code is the same one that an idle time-out gives, so the description is what tells the
    // two apart.
    EXPECT_NE(recorder->error->description.find("deadline"), std::string::npos) << recorder->error->description;
    EXPECT_FALSE(recorder->body.empty());  // bytes kept arriving: only the deadline ends it
    connection->cancel();
}

TEST(UrlConnectionTest, CompleteAnswersToGetAreOfferedToTheCacheAndTheAnswerIsStored) {
    // One byte over the largest body the cache takes, so this is the smallest body that must not
    // be offered.
    const std::string large(URLCache::largestCachedBody + 1, 'L');
    Responder responder([&large](const std::string& request) {
        if (request.rfind("GET /plain", 0) == 0) return answer(200, "plain body");
        if (request.rfind("GET /missing", 0) == 0) return answer(404, "no");
        if (request.rfind("GET /private", 0) == 0) return answer(200, "secret", "Cache-Control: no-store\r\n");
        if (request.rfind("GET /large", 0) == 0) return answer(200, large);
        return answer(200, "posted");
    });
    // The shared cache belongs to the whole process, and entries left by earlier loads could make
    // the checks below pass or fail wrongly.
    URLCache::shared().removeAllCachedResponses();
    struct Case {
        std::string path;
        std::string method;
        bool offered;
    };
    const Case cases[] = {
        {"/plain", "GET", true},
        {"/missing", "GET", false},   // not a success
        {"/private", "GET", false},   // the server forbids storing it
        {"/large", "GET", false},     // too large for the memory cache
        {"/posted", "POST", false},   // not a GET
    };
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        URLRequest request(responder.url(c.path));
        request.httpMethod = c.method;
        ASSERT_TRUE(load(recorder, request)) << c.path;
        EXPECT_EQ(recorder->events.back(), "finish") << c.path;
        ASSERT_EQ(recorder->cacheOffers.size(), c.offered ? 1u : 0u) << c.path;
        // The recorder returns the offer unchanged here, so an answer is in the cache exactly when
        // it was offered.
        EXPECT_EQ(URLCache::shared().cachedResponseForURL(request.url).has_value(), c.offered) << c.path;
        if (!c.offered) continue;
        // The whole body is offered before the end, and what the delegate returned is kept.
        EXPECT_FALSE(recorder->finishedBeforeCacheOffer);
        EXPECT_EQ(stringFromBytes(recorder->cacheOffers[0].data), "plain body");
        EXPECT_EQ(recorder->cacheOffers[0].response->statusCode, 200);
        EXPECT_EQ(stringFromBytes(URLCache::shared().cachedResponseForURL(request.url)->data), "plain body");
    }

    // A delegate that answers nothing keeps the answer out of the cache; one that changes
    // it has its own version stored.
    URLCache::shared().removeAllCachedResponses();
    auto refuses = std::make_shared<Recorder>();
    refuses->cacheAnswer = [](const CachedURLResponse&) { return std::nullopt; };
    ASSERT_TRUE(load(refuses, URLRequest(responder.url("/plain"))));
    EXPECT_EQ(refuses->cacheOffers.size(), 1u);
    EXPECT_FALSE(URLCache::shared().cachedResponseForURL(responder.url("/plain")));
    // Keeping the answer out of the cache does not affect the load: the delegate still receives
    // the whole body.
    EXPECT_EQ(refuses->body, "plain body");

    auto changes = std::make_shared<Recorder>();
    changes->cacheAnswer = [](const CachedURLResponse& offered) {
        // The offer is const, so it is copied and only the data of the copy is replaced; the
        // response stays as it was offered.
        CachedURLResponse changed = offered;
        changed.data = bytesFromString("changed");
        return std::optional<CachedURLResponse>(changed);
    };
    ASSERT_TRUE(load(changes, URLRequest(responder.url("/plain"))));
    auto kept = URLCache::shared().cachedResponseForURL(responder.url("/plain"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(stringFromBytes(kept->data), "changed");
    // Leaves the shared cache empty, so the altered body stored for /plain is not seen by later
    // tests.
    URLCache::shared().removeAllCachedResponses();
}

TEST(UrlConnectionTest, TheMemoryCacheDropsItsOldestEntriesPastItsCapacity) {
    // The capacity is 10 bytes of body data, small enough to follow by hand. After a and b it
    // holds 4 + 4 = 8.
    URLCache cache(10);
    auto response = std::make_shared<HTTPURLResponse>();
    response->statusCode = 200;
    cache.storeCachedResponse({response, Bytes(4, 'a')}, "http://h/a");
    cache.storeCachedResponse({response, Bytes(4, 'b')}, "http://h/b");
    // The old 4 bytes of a are given back before the new 3 are counted: 8 - 4 + 3 = 7. Storing
    // again also makes a newer than b, which decides who is dropped next.
    cache.storeCachedResponse({response, Bytes(3, 'c')}, "http://h/a");  // replaces, and counts once
    EXPECT_EQ(cache.currentMemoryUsage(), 7u);
    // 7 + 4 = 11 is over the capacity of 10, so the oldest entry, b, is dropped and 11 - 4 = 7
    // remain.
    cache.storeCachedResponse({response, Bytes(4, 'd')}, "http://h/d");
    EXPECT_FALSE(cache.cachedResponseForURL("http://h/b"));  // the oldest went
    EXPECT_TRUE(cache.cachedResponseForURL("http://h/a"));
    EXPECT_TRUE(cache.cachedResponseForURL("http://h/d"));
    EXPECT_EQ(cache.currentMemoryUsage(), 7u);
    // An entry of 11 bytes could not fit even in an empty cache. It is turned down without pushing
    // the others out, which is why the usage stays at 7.
    cache.storeCachedResponse({response, Bytes(11, 'e')}, "http://h/e");  // larger than the whole cache
    EXPECT_FALSE(cache.cachedResponseForURL("http://h/e"));
    EXPECT_EQ(cache.currentMemoryUsage(), 7u);
}
