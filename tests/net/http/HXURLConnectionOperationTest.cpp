// test-labels: threads
// Request operations against a loopback server: delivery on the main thread, the life
// notifications, cancellation, pause and resume with a range request, redirects, a body
// that cannot be stored, the answer to the cache, background tasks, and batches.
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

#include "net/http/HXHTTPRequestOperation.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "net/http/HXKeyedArchive.h"
#include "net/http/HXOperationQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TextEncoding.h"
#include "support/LoopbackServer.h"

using namespace pos;

namespace {

// Upper limit for one wait. A condition that is met earlier ends the wait at once, so the length
// costs time only when a test fails.
constexpr auto kWait = std::chrono::seconds(20);

// Turns the main run loop, because callbacks delivered to the main thread cannot run while the
// test merely blocks. Returns whether the condition was met, so callers assert on it before they
// read any results.
bool runMainUntil(const std::function<bool()>& predicate) {
    return platform::RunLoop::main()->runUntil(predicate, kWait);
}

// What the callbacks of one operation left behind. If done is false neither callback has run, and
// then the other fields mean nothing.
struct Outcome {
    bool done = false;
    bool success = false;
    bool onMainThread = false;
    std::any object;
    HXErrorPtr error;
};

// Both callbacks write to the caller's Outcome by reference, so it has to outlive the operation's
// delivery. Each sets done last, after the fields that the waiting test reads. The operation is
// returned without being started.
std::shared_ptr<HXHTTPRequestOperation> operationFor(const std::string& url, Outcome& outcome) {
    auto operation = std::make_shared<HXHTTPRequestOperation>(platform::URLRequest(url));
    operation->setCompletionBlockWithSuccess(
        [&outcome](const std::shared_ptr<HXHTTPRequestOperation>&, const std::any& object) {
            outcome.onMainThread = platform::RunLoop::isMainThread();
            outcome.success = true;
            outcome.object = object;
            outcome.done = true;
        },
        [&outcome](const std::shared_ptr<HXHTTPRequestOperation>&, const HXErrorPtr& error) {
            outcome.onMainThread = platform::RunLoop::isMainThread();
            outcome.error = error;
            outcome.done = true;
        });
    return operation;
}

// Counts the start and finish notifications of one operation.
struct NotificationCounter {
    // Passing the sender limits the count to one operation, so others running in the same process
    // do not disturb it. The observers hold the address of this object, which must therefore stay
    // where it is until the destructor has removed them.
    explicit NotificationCounter(const void* sender) {
        auto& center = platform::NotificationCenter::defaultCenter();
        startToken = center.addObserver(HXNetworkingOperationDidStartNotification, nullptr, [this](const auto&) { ++starts; }, sender);
        finishToken = center.addObserver(HXNetworkingOperationDidFinishNotification, nullptr, [this](const auto&) { ++finishes; }, sender);
    }
    ~NotificationCounter() {
        platform::NotificationCenter::defaultCenter().removeObserver(startToken);
        platform::NotificationCenter::defaultCenter().removeObserver(finishToken);
    }
    // Atomic so that the tests can read the counts whichever thread posts the notification.
    std::atomic<int> starts{0}, finishes{0};
    platform::NotificationCenter::Token startToken, finishToken;
};

// A body that the server hands out in two steps, the second only once released.
struct HeldBody {
    // At 200000 bytes the body is far larger than its first step of 1000, so a load that has
    // reported 1000 bytes is certain to have more to come.
    std::string body = std::string(200000, 'a');
    std::atomic<bool> released{false};
    std::atomic<int> requests{0};
    // Guards rangeHeaders, which the server's threads fill while the test reads it. The two
    // atomics above need no lock.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> rangeHeaders;  // Range, If-Range per request
};

// The whole body with its first 1000 bytes at once and the rest once the body is released.
void sendInTwoSteps(httplib::Response& response, HeldBody& held) {
    // The server library calls the provider again with the offset reached so far. Offset 0 sends
    // 1000 bytes; the next call waits for the release and sends the other 199000. The handler
    // stays in that wait until a test sets released, so each test has to do so before it ends.
    response.set_content_provider(held.body.size(), "application/octet-stream",
                                  [&held](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) return sink.write(held.body.data(), 1000);
                                      while (!held.released) platform::Clock::sleepFor(platform::milliseconds(5));
                                      return sink.write(held.body.data() + offset, held.body.size() - offset);
                                  });
}

void fillWithLetters(HeldBody& held) {
    // Makes each position recognisable: byte 1000 is 'm', as 1000 % 26 is 12. A part that is
    // missing, repeated or joined at the wrong offset then breaks the pattern, which a body of
    // equal letters would hide.
    for (size_t i = 0; i < held.body.size(); ++i) held.body[i] = static_cast<char>('a' + i % 26);
}

// Serves the held body at /file and records the range headers of each request. The letters are
// written before the route exists, so no handler reads the body while it is being filled.
void serveHeldBody(httplib::Server& server, HeldBody& held) {
    fillWithLetters(held);
    server.Get("/file", [&held](const httplib::Request& request, httplib::Response& response) {
        ++held.requests;
        {
            // Held just for the append. Keeping it through the slow sending below would block a
            // test that wants to read the list.
            std::lock_guard lock(held.mutex);
            held.rangeHeaders.emplace_back(request.get_header_value("Range"), request.get_header_value("If-Range"));
        }
        response.set_header("ETag", "\"v1\"");
        // A range request gets the whole body as fixed content, from which the server library cuts
        // the requested part and answers 206. It is not held back, so a resumed load can run to
        // its end.
        if (request.has_header("Range")) {
            response.set_content(held.body, "application/octet-stream");
            return;
        }
        sendInTwoSteps(response, held);
    });
}

// Takes at most `room` bytes, then refuses more without an error of its own.
class TinyOutputStream : public platform::ByteOutputStream {
public:
    explicit TinyOutputStream(size_t room) : room_(room) {}
    long write(const uint8_t*, size_t length) override {
        // With room for 10 bytes, a write of 5000 returns 10 and every later one returns 0. The
        // short count is the whole signal: the stream reports no error, so the operation has to
        // notice the difference itself.
        size_t taken = std::min(length, room_);
        room_ -= taken;
        return static_cast<long>(taken);
    }

private:
    size_t room_;
};

}  // namespace

TEST(HXURLConnectionOperationTest, SuccessArrivesOnTheMainThreadWithNotifications) {
    testsupport::LoopbackServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello world", "text/plain; charset=utf-8");
    });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/hello"), outcome);
    // Registered before the operation is queued, or the start notification could pass unseen.
    NotificationCounter counter(operation.get());
    auto queue = HXOperationQueue::create();
    queue->addOperation(operation);
    // Waits for the callback and both notifications together, since they are separate deliveries
    // and the callback alone does not prove that the others have arrived.
    ASSERT_TRUE(runMainUntil([&] { return outcome.done && counter.finishes == 1 && counter.starts == 1; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.onMainThread);
    EXPECT_EQ(std::any_cast<platform::Bytes>(outcome.object), platform::bytesFromString("hello world"));
    EXPECT_EQ(operation->responseString(), "hello world");
    EXPECT_EQ(operation->responseStringEncoding(), 4u);
    EXPECT_EQ(operation->response()->statusCode, 200);
    EXPECT_TRUE(operation->isFinished());
}

// Builds operations from edited archives instead of loading anything, so a row can pair any header
// with any bytes, including pairs that do not fit together.
TEST(HXURLConnectionOperationTest, ResponseTextFollowsTheCharsetOfTheResponse) {
    // A decoded operation carries a stored response and body, which is all the text needs.
    struct Case {
        std::optional<std::string> contentType;
        platform::Bytes body;
        // Expected even when there is no text. The bytes C3 A9 labelled us-ascii still report
        // encoding 1, because the header decides the encoding and the body only whether it can be
        // read. An unknown or absent charset reports 4.
        unsigned long encoding;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"text/plain; charset=ISO-8859-1", {'c', 0xE9}, 5, "c\xC3\xA9"},
        {"text/plain; charset=GB2312", platform::TextEncoding::toGB18030("登录"), 0x80000632, "登录"},
        {"text/plain; charset=us-ascii", {'o', 'k'}, 1, "ok"},
        {"text/plain; charset=us-ascii", {0xC3, 0xA9}, 1, std::nullopt},  // not ASCII: no text
        {"text/plain; charset=x-unknown", platform::bytesFromString("é"), 4, "é"},
        {"text/plain", {0xE9}, 4, std::nullopt},                            // not UTF-8: no text
        {std::nullopt, platform::bytesFromString("plain"), 4, "plain"},
    };
    for (const auto& c : cases) {
        auto original = std::make_shared<HXURLConnectionOperation>(platform::URLRequest("http://127.0.0.1/t"));
        // The archive of an operation that was never started provides a valid request; the
        // response and the body are then put in before decoding.
        platform::Json archive = original->encodeWithCoder();
        platform::HTTPURLResponse response;
        response.url = "http://127.0.0.1/t";
        response.statusCode = 200;
        if (c.contentType) response.headers["Content-Type"] = *c.contentType;
        archive["response"] = HXEncodeResponse(response);
        archive["responseData"] = HXEncodeBytes(c.body);
        auto operation = HXURLConnectionOperation::initWithCoder(archive);
        ASSERT_TRUE(operation);
        EXPECT_EQ(operation->responseStringEncoding(), c.encoding) << c.contentType.value_or("(none)");
        EXPECT_EQ(operation->responseString(), c.text) << c.contentType.value_or("(none)");
    }
    // Without a response neither is computed.
    auto bare = std::make_shared<HXURLConnectionOperation>(platform::URLRequest("http://127.0.0.1/t"));
    // Zero means that no encoding has been determined. It differs from the 4 reported for a
    // response that merely names no charset.
    EXPECT_EQ(bare->responseStringEncoding(), 0u);
    EXPECT_FALSE(bare->responseString());
}

TEST(HXURLConnectionOperationTest, ChallengesAreAnsweredByTheCallbackTheCredentialOrNeither) {
    using Disposition = platform::URLAuthenticationChallenge::Disposition;
    struct Case {
        const char* name;
        bool custom;
        std::string method;
        // The credential is offered on the first attempt alone. With one earlier failure the
        // answer is to continue without it, so a wrong password is not sent over and over.
        int previousFailures;
        bool credentialSet;
        std::optional<Disposition> expected;  // nothing: the operation leaves the answer to the callback
    };
    // A server-trust challenge that carries no trust is cancelled even though a credential is set.
    // With a callback installed the operation gives no answer itself, credential or not, and
    // answering is then up to the callback.
    const Case cases[] = {
        {"first basic challenge", false, platform::URLAuthenticationMethodHTTPBasic, 0, true, Disposition::UseCredential},
        {"second basic challenge", false, platform::URLAuthenticationMethodHTTPBasic, 1, true, Disposition::ContinueWithoutCredential},
        {"no credential", false, platform::URLAuthenticationMethodHTTPBasic, 0, false, Disposition::ContinueWithoutCredential},
        {"trust challenge without a trust", false, platform::URLAuthenticationMethodServerTrust, 0, true, Disposition::CancelChallenge},
        {"callback set", true, platform::URLAuthenticationMethodHTTPBasic, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto operation = std::make_shared<HXURLConnectionOperation>(platform::URLRequest("http://127.0.0.1/auth"));
        if (c.credentialSet) operation->credential = platform::URLCredential::withUser("clerk", "pw");
        bool customCalled = false;
        if (c.custom) {
            operation->setWillSendRequestForAuthenticationChallengeBlock(
                [&customCalled](platform::URLConnection&, const std::shared_ptr<platform::URLAuthenticationChallenge>&) {
                    customCalled = true;
                });
        }
        // Stays empty if the challenge's handler is never called, which is exactly what the row
        // with a callback expects.
        std::optional<Disposition> answered;
        std::optional<platform::URLCredential> used;
        platform::URLProtectionSpace space;
        space.host = "127.0.0.1";
        space.authenticationMethod = c.method;
        auto challenge = std::make_shared<platform::URLAuthenticationChallenge>(
            space, c.previousFailures, [&](Disposition disposition, std::optional<platform::URLCredential> credential) {
                answered = disposition;
                used = std::move(credential);
            });
        // Serves only as the argument the delegate method asks for. It is not started, and the
        // method is called directly, so no server is needed.
        auto connection = platform::URLConnection::create(operation->request(), operation);
        operation->connectionWillSendRequestForAuthenticationChallenge(*connection, challenge);
        EXPECT_EQ(answered, c.expected) << c.name;
        EXPECT_EQ(customCalled, c.custom) << c.name;
        if (c.expected == Disposition::UseCredential) {
            ASSERT_TRUE(used) << c.name;
            EXPECT_EQ(used->user, "clerk");
        }
    }
}

TEST(HXURLConnectionOperationTest, DescriptionNamesTheClassStateAndRequest) {
    auto plain = std::make_shared<HXURLConnectionOperation>(platform::URLRequest("http://127.0.0.1/d"));
    // rfind with position 0 looks at the start alone, so this is a prefix test. The address after
    // "0x" differs from run to run and cannot be compared.
    EXPECT_EQ(plain->description().rfind("<HXURLConnectionOperation: 0x", 0), 0u) << plain->description();
    auto http = std::make_shared<HXHTTPRequestOperation>(platform::URLRequest("http://127.0.0.1/d"));
    // The object is an HXHTTPRequestOperation, and its description has to name that class and not
    // the base class that the plain operation above reports.
    std::string text = http->description();
    EXPECT_EQ(text.rfind("<HXHTTPRequestOperation: 0x", 0), 0u) << text;
    EXPECT_NE(text.find(", state: isReady, cancelled: NO request: http://127.0.0.1/d, response: "), std::string::npos) << text;
}

TEST(HXURLConnectionOperationTest, ProgressOfBothDirectionsIsReportedOnTheMainThread) {
    testsupport::LoopbackServer server;
    const std::string answer(50000, 'z');
    std::atomic<size_t> received{0};
    server.server().Post("/echo", [&](const httplib::Request& request, httplib::Response& response) {
        received = request.body.size();
        response.set_content(answer, "application/octet-stream");
    });
    server.start();
    platform::URLRequest request(server.url("/echo"));
    request.httpMethod = "POST";
    // The count comes first here: 3000 bytes of 'u'. The upload figures further down have to add
    // up to the same number.
    request.httpBody = platform::Bytes(3000, 'u');
    request.setValue("application/octet-stream", "Content-Type");
    Outcome outcome;
    auto operation = std::make_shared<HXHTTPRequestOperation>(request);
    operation->setCompletionBlockWithSuccess(
        [&outcome](const std::shared_ptr<HXHTTPRequestOperation>&, const std::any&) { outcome.success = outcome.done = true; },
        [&outcome](const std::shared_ptr<HXHTTPRequestOperation>&, const HXErrorPtr& error) {
            outcome.error = error;
            outcome.done = true;
        });
    // Plain variables are enough as long as both progress blocks run on the main thread, where the
    // test reads them. The two flags record any call made elsewhere.
    bool uploadOffMain = false, downloadOffMain = false;
    int64_t uploadSum = 0, uploadTotal = 0, uploadExpected = 0;
    uint64_t downloadSum = 0;
    int64_t downloadTotal = 0, downloadExpected = 0;
    operation->setUploadProgressBlock([&](int64_t written, int64_t total, int64_t expected) {
        uploadOffMain |= !platform::RunLoop::isMainThread();
        // Adds up the single steps while the next line keeps the latest running total. Both must
        // reach 3000, so a step reported twice or left out shows up as a difference.
        uploadSum += written;
        uploadTotal = total;
        uploadExpected = expected;
    });
    operation->setDownloadProgressBlock([&](uint64_t read, int64_t total, int64_t expected) {
        downloadOffMain |= !platform::RunLoop::isMainThread();
        downloadSum += read;
        downloadTotal = total;
        downloadExpected = expected;
    });
    auto queue = HXOperationQueue::create();
    queue->addOperation(operation);
    // Waits for the last download report as well as for completion, since the two are delivered
    // separately and done may be seen first. The sums below are final only when both are in.
    bool finished = runMainUntil([&] { return outcome.done && downloadTotal == static_cast<int64_t>(answer.size()); });
    ASSERT_TRUE(finished) << (outcome.error ? outcome.error->description() : "no error") << " " << downloadTotal;
    EXPECT_TRUE(outcome.success) << (outcome.error ? outcome.error->description() : "");
    EXPECT_EQ(received, 3000u);
    EXPECT_FALSE(uploadOffMain);
    EXPECT_EQ(uploadSum, 3000);
    EXPECT_EQ(uploadTotal, 3000);
    EXPECT_EQ(uploadExpected, 3000);
    EXPECT_FALSE(downloadOffMain);
    EXPECT_EQ(downloadSum, answer.size());
    EXPECT_EQ(downloadExpected, static_cast<int64_t>(answer.size()));
    EXPECT_EQ(operation->totalBytesRead(), static_cast<int64_t>(answer.size()));
}

TEST(HXURLConnectionOperationTest, CancelledBeforeStartFinishesWithTheCancellationError) {
    testsupport::LoopbackServer server;
    std::atomic<int> requests{0};
    server.server().Get("/never", [&requests](const httplib::Request&, httplib::Response&) { ++requests; });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/never"), outcome);
    NotificationCounter counter(operation.get());
    // Cancelling does not finish an operation that has not begun. The start that follows finishes
    // it with -999 and posts a finish notification, yet neither posts a start notification nor
    // sends a request.
    operation->cancel();
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done && counter.finishes == 1; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, -999);
    EXPECT_EQ(outcome.error->failingURL, server.url("/never"));
    EXPECT_EQ(counter.starts, 0);
    EXPECT_EQ(requests, 0);
    // A second cancel after the end must leave the finished state as it is.
    operation->cancel();  // a finished operation ignores it
    EXPECT_TRUE(operation->isFinished());
}

TEST(HXURLConnectionOperationTest, CancellingARunningOperationFailsItThroughTheConnection) {
    HeldBody held;  // outlives the server, whose handlers read it
    testsupport::LoopbackServer server;
    serveHeldBody(server.server(), held);
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    operation->start();
    // Once 1000 bytes have arrived the server is waiting for the release, so the load cannot end
    // by itself and the cancel below is sure to meet a running operation.
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000; }));
    operation->cancel();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    // Lets the handler leave its wait so that the server can shut down. It comes after the
    // outcome, so the rest of the body cannot turn the cancellation into a success.
    held.released = true;
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, -999);
    EXPECT_FALSE(outcome.success);
}

TEST(HXURLConnectionOperationTest, PauseAndResumeContinueWithARangeRequest) {
    HeldBody held;  // outlives the server, whose handlers read it
    testsupport::LoopbackServer server;
    serveHeldBody(server.server(), held);
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    NotificationCounter counter(operation.get());
    operation->start();
    // Also waits for the start notification, so that the count of 2 after the resume stands for
    // one start from each run.
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000 && counter.starts == 1; }));
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    ASSERT_TRUE(runMainUntil([&] { return counter.finishes == 1; }));  // pausing a running operation announces a finish
    // Pausing itself prepares the request: the 1000 stored bytes become "bytes=1000-" and the ETag
    // of the response goes into If-Range. The server will then send the remainder only if the
    // resource is still the same.
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), "bytes=1000-");
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");
    // Frees the handler of the first connection, which is still waiting to send the part that is
    // no longer wanted.
    held.released = true;

    operation->resume();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(counter.starts, 2);
    // The old 1000 bytes and the new 199000 have to join into the original 200000. The letter
    // pattern would expose a gap or an overlap at the seam.
    EXPECT_EQ(platform::stringFromBytes(*operation->responseData()), held.body);
    EXPECT_EQ(operation->response()->statusCode, 206);
    // The second handler has written to this list from a server thread, so it is read under the
    // same lock.
    std::lock_guard lock(held.mutex);
    ASSERT_EQ(held.rangeHeaders.size(), 2u);
    EXPECT_EQ(held.rangeHeaders[1], (std::pair<std::string, std::string>{"bytes=1000-", "\"v1\""}));
}

// A resumed request may be answered with 200 and a full body instead of 206. What was stored
// before the pause then belongs to another version, so the body and the byte count both have to
// start again from nothing.
TEST(HXURLConnectionOperationTest, AResumeAnsweredWithTheWholeBodyStartsTheBodyOver) {
    // The resource changed while paused: the server ignores the range and sends it whole.
    HeldBody held;
    fillWithLetters(held);
    // Differs from the first body in length as well as in content: 200007 bytes of 'z'. Old bytes
    // left in front would show in the size and in the comparison.
    const std::string changed(held.body.size() + 7, 'z');
    testsupport::LoopbackServer server;
    server.server().Get("/file", [&held, &changed](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Range")) {
            // Sent chunked, so the server library cannot cut the range out of it.
            response.status = 200;
            // Sends everything in one chunk, then done ends the body. Returning true tells the
            // server library that the provider succeeded.
            response.set_chunked_content_provider("application/octet-stream", [&changed](size_t, httplib::DataSink& sink) {
                sink.write(changed.data(), changed.size());
                sink.done();
                return true;
            });
            return;
        }
        sendInTwoSteps(response, held);
    });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000; }));
    operation->pause();
    held.released = true;

    operation->resume();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(operation->response()->statusCode, 200);
    ASSERT_TRUE(operation->responseData());
    const std::string stored = platform::stringFromBytes(*operation->responseData());
    EXPECT_EQ(stored.size(), changed.size());
    EXPECT_TRUE(stored == changed);  // not the 1000 old bytes in front
    // The count restarts with the body: 200007, not the 201007 that adding to the first 1000 would
    // give.
    EXPECT_EQ(operation->totalBytesRead(), static_cast<int64_t>(changed.size()));
}

// Data events may already wait on the network thread when the pause sets the range. If they were
// stored afterwards, the resumed request would fetch the same bytes again and the body would hold
// them twice.
TEST(HXURLConnectionOperationTest, BytesAlreadyQueuedWhenPausedAreNotStoredTwice) {
    HeldBody held;
    testsupport::LoopbackServer server;
    serveHeldBody(server.server(), held);
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000; }));

    // The network thread is held while the rest of the body and the end of the load queue
    // up behind it; the pause comes before any of them is handled.
    auto gate = std::make_shared<std::atomic<bool>>(true);
    // This run loop is shared by the operations, so one long task on it holds up the handling of
    // all connection events. The gate is owned jointly with the closure, which may still be
    // running when the test function is left.
    HXURLConnectionOperation::networkRequestRunLoop()->post([gate] {
        while (*gate) platform::Clock::sleepFor(platform::milliseconds(1));
    });
    held.released = true;
    // Gives the rest of the body and the end of the load time to arrive behind the blocked task.
    platform::Clock::sleepFor(platform::milliseconds(300));
    // The pause must not wait for the network thread: that thread stays blocked until the gate
    // opens, which happens after this call has returned.
    operation->pause();
    EXPECT_EQ(operation->request().valueForHTTPHeaderField("Range"), "bytes=1000-");
    *gate = false;
    // The condition is never true, so this just keeps the main loop turning for 300 milliseconds
    // while the network thread works through the events held back.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(operation->isPaused());
    EXPECT_EQ(operation->totalBytesRead(), 1000);  // nothing of the let-go connection was stored

    operation->resume();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.success);
    ASSERT_TRUE(operation->responseData());
    // The size is compared first because it names the fault briefly: a tail stored twice would
    // give 399000 instead of 200000.
    EXPECT_EQ(operation->responseData()->size(), held.body.size());
    EXPECT_EQ(platform::stringFromBytes(*operation->responseData()), held.body);
}

// Pausing announces a finish just for an operation that was running. One that is still ready
// changes to paused silently, and resuming one that is not paused has no effect.
TEST(HXURLConnectionOperationTest, PausingAReadyOperationPostsNothingAndResumeOfAnotherDoesNothing) {
    Outcome outcome;
    auto operation = operationFor("http://127.0.0.1:9/unused", outcome);
    NotificationCounter counter(operation.get());
    operation->resume();  // not paused: nothing
    EXPECT_TRUE(operation->isReady());
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    EXPECT_FALSE(operation->isReady());
    // Allows any notification already posted to be delivered, since a count of zero read at once
    // would prove nothing.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(counter.finishes, 0);
    EXPECT_EQ(counter.starts, 0);
}

TEST(HXURLConnectionOperationTest, RedirectsAreFollowedUnlessTheCallbackStops) {
    testsupport::LoopbackServer server;
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/new"); });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& response) { response.set_content("moved here", "text/plain"); });
    server.start();

    Outcome followed;
    auto operation = operationFor(server.url("/old"), followed);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return followed.done; }));
    EXPECT_EQ(platform::stringFromBytes(*operation->responseData()), "moved here");

    Outcome stopped;
    auto stopping = operationFor(server.url("/old"), stopped);
    // An empty optional refuses the new request. The load then ends with the redirect itself as
    // its response, so the status is 302 and /new is not loaded for this operation.
    stopping->setRedirectResponseBlock([](platform::URLConnection&, const platform::URLRequest&, const auto&) {
        return std::optional<platform::URLRequest>();
    });
    stopping->start();
    ASSERT_TRUE(runMainUntil([&] { return stopped.done; }));
    EXPECT_EQ(stopping->response()->statusCode, 302);
}

// The response itself is fine, so the error has to come from storing it: the stream takes 10 of
// the 5000 bytes, and the operation must not report success for a body cut short.
TEST(HXURLConnectionOperationTest, ABodyThatCannotBeStoredFailsTheOperation) {
    testsupport::LoopbackServer server;
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(5000, 'x'), "text/plain");
    });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/big"), outcome);
    operation->setOutputStream(std::make_shared<TinyOutputStream>(10));
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->localizedDescription, "The response body could not be written completely.");
}

TEST(HXURLConnectionOperationTest, AnOutputFileThatCannotBeOpenedFailsEvenAnEmptyBody) {
    testsupport::LoopbackServer server;
    server.server().Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/empty"), outcome);
    // The folder does not exist, so opening the file fails. As the body is empty there may be no
    // write that could reveal this, and the failed opening has to be reported for its own sake.
    operation->setOutputStream(platform::ByteOutputStream::toFile(platform::Paths::tmp() / "no-such-folder" / "body.bin", false));
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->localizedDescription, "The file could not be opened for writing.");
}

// Nothing is expected to listen on this port, so the connection is refused before there is any
// response. The error still has to come through the ordinary failure callback, with the domain and
// code of a connection failure.
TEST(HXURLConnectionOperationTest, ConnectionFailuresReachTheFailureCallback) {
    Outcome outcome;
    auto operation = operationFor("http://127.0.0.1:1/refused", outcome);
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(outcome.error->code, -1004);
}

// Pausing races with the end of a very short load. Whichever wins, the state must be consistent:
// an operation seen as paused may not become finished through an end-of-load event that was
// already on its way.
TEST(HXURLConnectionOperationTest, PausingAgainstTheEndOfTheLoadNeverLeavesAPausedOperationFinished) {
    testsupport::LoopbackServer server;
    server.server().Get("/quick", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    server.start();
    // Repeated because the outcome depends on timing; over several rounds the pause can land
    // before, during or after the end of the load.
    for (int round = 0; round < 20; ++round) {
        Outcome outcome;
        auto operation = operationFor(server.url("/quick"), outcome);
        operation->start();
        // Calls pause from a thread of its own until the operation is paused or finished. The
        // operation is captured by value, so the thread keeps it alive while it runs.
        std::thread pauser([operation] {
            while (!operation->isPaused() && !operation->isFinished()) operation->pause();
        });
        // After the join no further pause can come, so the state read next is no longer changed by
        // this thread.
        pauser.join();
        if (operation->isPaused()) {
            // Leaves time for a late end of the load to do its damage before the state is checked
            // again.
            platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(20));
            ASSERT_TRUE(operation->isPaused()) << "round " << round;
            operation->resume();
        }
        // A resumed load whose body had already arrived may be refused by the server
        // (nothing left in range); either way the operation ends exactly once.
        ASSERT_TRUE(runMainUntil([&] { return outcome.done; })) << "round " << round;
    }
}

TEST(HXURLConnectionOperationTest, BatchReportsProgressThenCompletesOnce) {
    testsupport::LoopbackServer server;
    server.server().Get(R"(/item/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // Spreads the ends out: items 1, 2 and 3 wait 30, 60 and 90 milliseconds, so the batch has
        // three separate steps to report.
        platform::Clock::sleepFor(platform::milliseconds(30 * std::stoi(request.matches[1])));
        response.set_content("item", "text/plain");
    });
    server.start();
    std::vector<std::shared_ptr<HXURLConnectionOperation>> operations;
    // Each Outcome lives on the heap because the callbacks keep a reference to it. Stored directly
    // in the vector, the earlier ones would move when it grows, and those references would dangle.
    std::vector<std::unique_ptr<Outcome>> outcomes;
    for (int i = 1; i <= 3; ++i) {
        outcomes.push_back(std::make_unique<Outcome>());
        operations.push_back(operationFor(server.url("/item/" + std::to_string(i)), *outcomes.back()));
    }
    std::vector<std::pair<size_t, size_t>> progress;
    int completions = 0;
    size_t completedCount = 0;
    auto batch = HXURLConnectionOperation::batchOfRequestOperations(
        operations, [&progress](size_t finished, size_t total) { progress.emplace_back(finished, total); },
        [&](const auto& finished) {
            ++completions;
            completedCount = finished.size();
            EXPECT_TRUE(platform::RunLoop::isMainThread());
        });
    // The three operations and one more that carries the batch's completion. All four have to be
    // queued, or the completion would have nothing to run it.
    ASSERT_EQ(batch.size(), 4u);
    auto queue = HXOperationQueue::create();
    queue->addOperations(batch);
    ASSERT_TRUE(runMainUntil([&] { return completions == 1; }));
    // Keeps the loop turning a little longer, so that a second completion would be counted before
    // the next check.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(completedCount, 3u);
    ASSERT_EQ(progress.size(), 3u);
    // The total must be 3 in every report, whatever order the operations end in. Of the finished
    // counts the last alone is checked, which has to be 3 as well.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(progress[i].second, 3u);
    EXPECT_EQ(progress.back().first, 3u);
    for (const auto& outcome : outcomes) EXPECT_TRUE(outcome->success);  // each own callback ran too
}

// With no operations to wait for, the batch consists of the completion operation alone and still
// has to call back, with an empty list. No progress callback is given, and none must be needed.
TEST(HXURLConnectionOperationTest, EmptyBatchCompletesWithNoOperations) {
    bool completed = false;
    auto batch = HXURLConnectionOperation::batchOfRequestOperations({}, nullptr, [&](const auto& finished) {
        completed = finished.empty();
    });
    ASSERT_EQ(batch.size(), 1u);
    auto queue = HXOperationQueue::create();
    queue->addOperations(batch);
    EXPECT_TRUE(runMainUntil([&] { return completed; }));
}

TEST(HXURLConnectionOperationTest, ARunningOperationIsArchivedAsReadyWithItsRangeRequest) {
    HeldBody held;
    testsupport::LoopbackServer server;
    serveHeldBody(server.server(), held);
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    operation->setResponseSerializer(HXJSONResponseSerializer::serializer());
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000; }));

    platform::Json archive = operation->encodeWithCoder();
    EXPECT_TRUE(operation->isPaused());  // archiving pauses the operation first
    held.released = true;
    // The archive says 1, ready, although the operation is now paused, so a decoded one can be
    // started without a resume. The count of 1000 and the range request go with it.
    EXPECT_EQ(archive["state"], 1);
    EXPECT_EQ(archive["totalBytesRead"], 1000);

    auto decoded = HXHTTPRequestOperation::initWithCoder(archive);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->state(), HXURLConnectionOperation::Ready);
    // The range headers were set by the pause that archiving causes. They are part of the archived
    // request, so the decoded operation asks for the missing part without knowing the first one.
    EXPECT_EQ(decoded->request().url, server.url("/file"));
    EXPECT_EQ(decoded->request().valueForHTTPHeaderField("Range"), "bytes=1000-");
    EXPECT_EQ(decoded->request().valueForHTTPHeaderField("If-Range"), "\"v1\"");
    ASSERT_TRUE(decoded->response());
    EXPECT_EQ(decoded->response()->valueForHTTPHeaderField("ETag"), "\"v1\"");
    // The length of the whole body as the first response announced it, not the 1000 bytes that had
    // arrived.
    EXPECT_EQ(decoded->response()->expectedContentLength, 200000);
    EXPECT_EQ(decoded->totalBytesRead(), 1000);
    // The serializer set before archiving comes back as its own class. It is replaced before the
    // start below because the remainder of the body is not JSON.
    EXPECT_STREQ(decoded->responseSerializer()->className(), "HXJSONResponseSerializer");

    // The decoded operation runs: it asks for the missing part only.
    Outcome resumed;
    decoded->setCompletionBlockWithSuccess([&](const auto&, const std::any&) { resumed.done = true; },
                                           [&](const auto&, const HXErrorPtr& error) {
                                               resumed.error = error;
                                               resumed.done = true;
                                           });
    decoded->setResponseSerializer(HXHTTPResponseSerializer::serializer());
    decoded->start();
    ASSERT_TRUE(runMainUntil([&] { return resumed.done; }));
    EXPECT_FALSE(resumed.error);
    // The decoded operation holds the 199000 bytes after the first 1000, not the joined body.
    // Anyone who needs the whole has to keep the first part elsewhere.
    EXPECT_EQ(platform::stringFromBytes(*decoded->responseData()), held.body.substr(1000));
}

TEST(HXURLConnectionOperationTest, AFinishedOperationKeepsItsOutcomeInTheArchiveButDecodesAsReady) {
    testsupport::LoopbackServer server;
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        // The body is valid JSON of an accepted type, so the status of 404 is what fails the
        // operation. Body, response and error are then all present to be archived.
        response.set_content("{\"no\":1}", "application/json");
    });
    server.start();
    Outcome outcome;
    auto operation = operationFor(server.url("/missing"), outcome);
    operation->setResponseSerializer(HXJSONResponseSerializer::serializer());
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);

    platform::Json archive = operation->encodeWithCoder();
    EXPECT_TRUE(operation->isFinished());  // a finished operation is not paused
    // The archive records 3, finished, yet decoding gives a ready operation that still carries the
    // old body, response and error. The outcome can be read from those, but not from the state.
    EXPECT_EQ(archive["state"], 3);
    auto decoded = HXHTTPRequestOperation::initWithCoder(archive);
    ASSERT_TRUE(decoded);
    // A fresh operation takes neither ready nor finished as a change from ready.
    EXPECT_EQ(decoded->state(), HXURLConnectionOperation::Ready);
    EXPECT_EQ(platform::stringFromBytes(*decoded->responseData()), "{\"no\":1}");
    EXPECT_EQ(decoded->response()->statusCode, 404);
    ASSERT_TRUE(decoded->error());
    EXPECT_EQ(decoded->error()->domain, outcome.error->domain);
    EXPECT_EQ(decoded->error()->code, outcome.error->code);
    EXPECT_EQ(decoded->error()->localizedDescription, outcome.error->localizedDescription);
    // The response attached to the error is archived within it, separately from the operation's
    // own response, and has to survive as well.
    ASSERT_TRUE(decoded->error()->failingResponse);
    EXPECT_EQ(decoded->error()->failingResponse->statusCode, 404);

    // Through the base class too, and an empty body stays an empty body.
    auto plain = std::make_shared<HXURLConnectionOperation>(platform::URLRequest("http://127.0.0.1:1/x"));
    platform::Json paused = plain->encodeWithCoder();
    EXPECT_TRUE(plain->isPaused());
    EXPECT_EQ(paused["state"], 1);
    paused["responseData"] = "";
    auto again = HXURLConnectionOperation::initWithCoder(paused);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->responseData(), platform::Bytes{});
    EXPECT_EQ(again->request().url, "http://127.0.0.1:1/x");
}

// A usable request is the one thing decoding insists on. Without an object under "request" the
// result is null; with one, every other damaged field falls back to its default and the operation
// is still created.
TEST(HXURLConnectionOperationTest, DamagedArchivesGiveDefaultsOrNothing) {
    using platform::Json;
    for (const Json& archive : {Json(), Json(3), Json::object(), Json{{"request", "http://x"}}}) {
        EXPECT_FALSE(HXURLConnectionOperation::initWithCoder(archive)) << archive.dump();
        EXPECT_FALSE(HXHTTPRequestOperation::initWithCoder(archive)) << archive.dump();
    }
    Json deepError = {{"domain", "d"}, {"code", 1}};
    // Wraps the error a hundred times, giving a chain of 101. Decoding has to cut it short, since
    // following an archive to any depth would let its content decide how deep the decoder goes.
    for (int i = 0; i < 100; ++i) deepError = Json{{"domain", "d"}, {"code", 1}, {"underlying", deepError}};
    // Each value has the wrong type or lies outside the range of its field: a number as the URL,
    // -1 and 1e300 for unsigned fields, 1.5 for a byte count, a serializer class that does not
    // exist. State 2 would mean executing, which cannot be true of an object without a connection.
    const Json damaged = {
        {"request", {{"url", 5}, {"httpMethod", Json::array()}, {"headers", {{"A", 1}, {"B", "b"}}}, {"timeoutInterval", "x"},
                     {"cachePolicy", -1}, {"networkServiceType", 1e300}, {"httpBody", 7}}},
        {"response", {{"statusCode", 1e300}, {"headers", "none"}}},
        {"error", deepError},
        {"responseData", Json::array()},
        {"state", 2},
        {"totalBytesRead", 1.5},
        {"responseSerializer", {{"class", "NoSuchSerializer"}}},
    };
    auto decoded = HXHTTPRequestOperation::initWithCoder(damaged);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->state(), HXURLConnectionOperation::Ready);  // never executing without a connection
    auto request = decoded->request();
    EXPECT_EQ(request.url, "");
    EXPECT_EQ(request.httpMethod, "GET");
    // Header A has a number as its value and is dropped, while B is kept: one bad header does not
    // cost the others.
    EXPECT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.timeoutInterval, 60.0);
    EXPECT_EQ(request.cachePolicy, 0u);
    EXPECT_EQ(request.networkServiceType, 0u);
    EXPECT_FALSE(request.httpBody);
    EXPECT_EQ(decoded->response()->statusCode, 0);
    EXPECT_FALSE(decoded->responseData());
    EXPECT_EQ(decoded->totalBytesRead(), 0);
    EXPECT_STREQ(decoded->responseSerializer()->className(), "HXHTTPResponseSerializer");
    int depth = 0;
    // Counts the outer error too, so at most 17 of the 101 levels may be left.
    for (auto error = decoded->error(); error; error = error->underlying) ++depth;
    EXPECT_LE(depth, 17);
}

TEST(HXURLConnectionOperationTest, CopiesRunTheSameRequestOnTheirOwn) {
    testsupport::LoopbackServer server;
    std::atomic<int> requests{0};
    server.server().Post("/echo", [&requests](const httplib::Request& request, httplib::Response& response) {
        ++requests;
        response.set_content(request.body, "application/json");
    });
    server.start();
    platform::URLRequest request(server.url("/echo"));
    request.httpMethod = "POST";
    request.httpBody = platform::bytesFromString("{\"n\":1}");
    request.setValue("application/json", "Content-Type");

    // The base copy shares the progress callback with its original.
    std::atomic<uint64_t> progressBytes{0};
    auto base = std::make_shared<HXURLConnectionOperation>(request);
    base->setDownloadProgressBlock([&progressBytes](uint64_t bytes, int64_t, int64_t) { progressBytes += bytes; });
    auto baseCopy = base->copy();
    EXPECT_NE(baseCopy, base);
    baseCopy->start();
    ASSERT_TRUE(runMainUntil([&] { return baseCopy->isFinished() && progressBytes == 7; }));
    // The copy has its own state: running it to the end must leave the original ready to start.
    EXPECT_EQ(base->state(), HXURLConnectionOperation::Ready);

    Outcome outcome;
    auto operation = std::make_shared<HXHTTPRequestOperation>(request);
    operation->setResponseSerializer(HXJSONResponseSerializer::serializer());
    auto queue = platform::DispatchQueue::serial("copy.completion");
    operation->completionQueue = queue;
    bool originalCalled = false;
    // Set on the original before copying, so the copy would have it if callbacks were copied. The
    // flag stays false although the copy succeeds.
    operation->setCompletionBlockWithSuccess([&](const auto&, const std::any&) { originalCalled = true; }, nullptr);
    auto copied = std::dynamic_pointer_cast<HXHTTPRequestOperation>(operation->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->completionQueue, queue);
    // Queue and serializer are treated differently: the copy uses the very same queue but gets a
    // serializer object of its own, of the same class. Changing the copy's serializer therefore
    // leaves the original's alone.
    EXPECT_NE(copied->responseSerializer(), operation->responseSerializer());
    EXPECT_STREQ(copied->responseSerializer()->className(), "HXJSONResponseSerializer");
    EXPECT_EQ(copied->request().httpMethod, "POST");
    copied->start();
    // The copy has no callback that could announce its end, so the state is polled.
    ASSERT_TRUE(runMainUntil([&] { return copied->isFinished(); }));
    EXPECT_EQ(std::any_cast<platform::Json>(copied->responseObject()), (platform::Json{{"n", 1}}));
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(originalCalled);  // the callbacks stay with the original
    EXPECT_EQ(operation->state(), HXURLConnectionOperation::Ready);
    // One request from each of the two copies; the originals sent none.
    EXPECT_EQ(requests, 2);
}

TEST(HXURLConnectionOperationTest, TheCacheCallbackDecidesWhatIsCachedAndACancelledOperationCachesNothing) {
    testsupport::LoopbackServer server;
    server.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello world", "text/plain; charset=utf-8");
    });
    server.start();
    // The cache belongs to the whole process. It is emptied here and again at the end, so that
    // entries from other tests do not answer for this one and none are left behind.
    auto& cache = platform::URLCache::shared();
    cache.removeAllCachedResponses();

    // Without a callback the offered answer is cached as it is.
    auto plain = std::make_shared<HXURLConnectionOperation>(platform::URLRequest(server.url("/hello")));
    plain->start();
    ASSERT_TRUE(runMainUntil([&] { return plain->isFinished(); }));
    auto kept = cache.cachedResponseForURL(server.url("/hello"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(platform::stringFromBytes(kept->data), "hello world");

    // A callback sees the whole answer before the operation finishes, and what it returns is kept.
    cache.removeAllCachedResponses();
    std::atomic<int> offers{0};
    std::atomic<bool> finishedFirst{false};
    std::string offeredBody;
    auto operation = std::make_shared<HXURLConnectionOperation>(platform::URLRequest(server.url("/hello")));
    // The block is stored in the operation, so capturing a shared pointer would make the operation
    // keep itself alive. The weak one lets the block look at its state without owning it.
    std::weak_ptr<HXURLConnectionOperation> weak = operation;
    operation->setCacheResponseBlock([&, weak](platform::URLConnection&, const platform::CachedURLResponse& proposed) {
        ++offers;
        // Records whether the offer came after the end. It must not, since code that waits for
        // isFinished reads the cache straight away.
        if (auto strong = weak.lock()) finishedFirst = strong->isFinished();
        offeredBody = platform::stringFromBytes(proposed.data);
        // Only the data is replaced and the response stays as offered. Finding the new text in the
        // cache shows that the returned value is stored, not the proposal.
        platform::CachedURLResponse changed = proposed;
        changed.data = platform::bytesFromString("kept instead");
        return std::optional<platform::CachedURLResponse>(changed);
    });
    auto copied = operation->copy();  // the copy answers the cache through the same callback
    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(offers, 1);
    EXPECT_FALSE(finishedFirst);
    EXPECT_EQ(offeredBody, "hello world");
    EXPECT_EQ(platform::stringFromBytes(cache.cachedResponseForURL(server.url("/hello"))->data), "kept instead");
    copied->start();
    ASSERT_TRUE(runMainUntil([&] { return copied->isFinished(); }));
    EXPECT_EQ(offers, 2);

    // A cancelled operation declines the offer unless a callback answers it.
    platform::CachedURLResponse proposed{operation->response(), platform::bytesFromString("x")};
    // Needed merely as an argument. The delegate method is called directly below, which allows the
    // answer to be checked before and after cancelling without a load.
    auto connection = platform::URLConnection::create(platform::URLRequest(server.url("/hello")), nullptr);
    auto cancelled = std::make_shared<HXURLConnectionOperation>(platform::URLRequest(server.url("/hello")));
    EXPECT_TRUE(cancelled->connectionWillCacheResponse(*connection, proposed));
    cancelled->cancel();
    EXPECT_FALSE(cancelled->connectionWillCacheResponse(*connection, proposed));
    // The callback takes precedence over the refusal: with it in place even a cancelled operation
    // returns the offered response.
    cancelled->setCacheResponseBlock([](platform::URLConnection&, const platform::CachedURLResponse& offered) {
        return std::optional<platform::CachedURLResponse>(offered);
    });
    EXPECT_TRUE(cancelled->connectionWillCacheResponse(*connection, proposed));
    cache.removeAllCachedResponses();
}

TEST(HXURLConnectionOperationTest, ABackgroundTaskIsHeldWhileRunningAndItsExpiryCancelsTheOperation) {
    HeldBody held;  // outlives the server, whose handlers read it
    testsupport::LoopbackServer server;
    serveHeldBody(server.server(), held);
    server.start();
    auto& application = platform::Application::shared();
    // The application object is shared, so counts are compared with this starting value and not
    // with zero.
    const size_t before = application.backgroundTaskCount();

    Outcome outcome;
    auto operation = operationFor(server.url("/file"), outcome);
    EXPECT_EQ(operation->backgroundTaskIdentifier(), platform::Application::invalidBackgroundTask);
    std::atomic<int> expired{0};
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&expired] { ++expired; });
    // The task is held from this moment, before the operation starts. A later request with another
    // handler keeps the identifier and does not replace the first handler, which is why expired
    // still reaches 1.
    auto identifier = operation->backgroundTaskIdentifier();
    EXPECT_NE(identifier, platform::Application::invalidBackgroundTask);
    EXPECT_EQ(application.backgroundTaskCount(), before + 1);
    // A second request while one is held changes nothing.
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
    EXPECT_EQ(operation->backgroundTaskIdentifier(), identifier);
    EXPECT_EQ(application.backgroundTaskCount(), before + 1);

    operation->start();
    ASSERT_TRUE(runMainUntil([&] { return operation->totalBytesRead() >= 1000; }));
    // Expiry calls the handler and cancels the running load, which then fails with -999 like any
    // other cancelled one. The body is released only afterwards, so the load cannot complete
    // first.
    application.expireBackgroundTasks();
    ASSERT_TRUE(runMainUntil([&] { return outcome.done; }));
    held.released = true;
    EXPECT_EQ(expired, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, -999);
    // Once the operation has ended, the identifier goes back to the invalid value and the count to
    // where it began, so no task is left open.
    EXPECT_EQ(operation->backgroundTaskIdentifier(), platform::Application::invalidBackgroundTask);
    EXPECT_EQ(application.backgroundTaskCount(), before);

    // An operation released while it holds a background task ends it.
    {
        // Lives in a block of its own so that the last reference goes at the closing brace. The
        // task has to end there although the operation was neither started nor cancelled, and
        // without an expiry handler.
        auto idle = std::make_shared<HXURLConnectionOperation>(platform::URLRequest(server.url("/file")));
        idle->setShouldExecuteAsBackgroundTaskWithExpirationHandler(nullptr);
        EXPECT_EQ(application.backgroundTaskCount(), before + 1);
    }
    EXPECT_EQ(application.backgroundTaskCount(), before);
    // Expiry of an operation that never started cancels it and ends its task too.
    std::atomic<int> late{0};
    auto gone = std::make_shared<HXURLConnectionOperation>(platform::URLRequest(server.url("/file")));
    gone->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&late] { ++late; });
    // No run loop is turned between this call and the checks, so the handler, the cancellation and
    // the end of the task must all have happened by the time it returns.
    application.expireBackgroundTasks();
    EXPECT_EQ(late, 1);
    EXPECT_TRUE(gone->isCancelled());
    EXPECT_EQ(application.backgroundTaskCount(), before);
}
