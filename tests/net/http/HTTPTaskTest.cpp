// test-labels: threads
// The JSON request task: what it refuses to send, how the parameters travel in the query,
// and how each kind of answer reaches the callback.
#include <gtest/gtest.h>
#include <mutex>

#include "net/http/HTTPLog.h"
#include "net/http/HTTPTask.h"
#include "platform/foundation/RunLoop.h"
#include "support/LoopbackServer.h"
#include "tests/support/AllocationCeiling.h"
#include "tests/support/HostileHTTPServer.h"

using namespace pos;
using platform::Json;

namespace {

// What a callback delivered. While done is false the other fields mean nothing; an empty json is
// an answer without a JSON value, which differs from a JSON null.
struct Answer {
    bool done = false;
    std::string status;
    std::optional<Json> json;
    bool onMainThread = false;
};

// The HTTP log on for a scope: the lines that say why a request failed.
struct LogSwitchedOn {
    LogSwitchedOn() { httpLog().setEnabled(true); }
    ~LogSwitchedOn() { httpLog().setEnabled(false); }
};

// The callback holds a reference, so the Answer must outlive any call the task can still make.
HTTPTask::Callback recorder(Answer& answer) {
    return [&answer](const std::string& status, const std::optional<Json>& json) {
        answer.status = status;
        answer.json = json;
        // Has to be asked inside the callback, because the thread that makes the call is what the
        // tests check.
        answer.onMainThread = platform::RunLoop::isMainThread();
        answer.done = true;
    };
}

constexpr size_t kHugeAnswerText = 1000000;

// A loopback server with one route per kind of answer. The handlers run on the server's threads
// while the test thread pumps the main run loop, so what they record is guarded by the mutex.
class HTTPTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& http = server.server();
        // The only route that records its request; tests that look at target or parms must use it.
        http.Get("/html", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            response.set_content("{\"code\":\"0000\",\"success\":true}", "text/html;charset=UTF-8");
        });
        http.Get("/json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"code\":\"0000\"}", "application/json");
        });
        http.Get("/number", [](const httplib::Request&, httplib::Response& response) { response.set_content("1", "text/html"); });
        http.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/html"); });
        http.Get("/empty-json", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("", "application/json");
        });
        http.Get("/error", [](const httplib::Request&, httplib::Response& response) {
            // The body is a good answer with the accepted type, so the status alone must cause the
            // refusal.
            response.status = 500;
            response.set_content("{\"code\":\"0000\"}", "text/html");
        });
        http.Get("/deep", [](const httplib::Request&, httplib::Response& response) {
            // 200,000 opening and as many closing brackets: valid JSON of 400,000 bytes whose only
            // fault is its depth.
            response.set_content(std::string(200000, '[') + std::string(200000, ']'), "text/html");
        });
        http.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"list\":\"" + std::string(kHugeAnswerText, 'x') + "\"}", "text/html");
        });
        http.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
            // The delay gives a test time to change the task while its request is still under way.
            platform::Clock::sleepFor(platform::milliseconds(150));
            response.set_content("{\"late\":true}", "text/html");
        });
        server.start();
    }

    // target is the request line's text, still escaped; parms is the parameter after the server
    // has decoded it. Comparing the two shows both the escaping and the value.
    void remember(const httplib::Request& request) {
        std::lock_guard lock(mutex);
        target = request.target;
        parms = request.get_param_value("parms");
    }

    // Sends one request and pumps the main run loop until the callback has run. After 20 seconds
    // it returns regardless, so callers check done before they trust the rest.
    Answer run(const std::string& path, const Json& parameters = Json{{"username", "13800000001"}}) {
        Answer answer;
        auto task = HTTPTask::create();
        task->setUrl(server.url(path));
        task->setParms(parameters);
        task->setCallback(recorder(answer));
        EXPECT_TRUE(task->excute());
        platform::RunLoop::main()->runUntil([&answer] { return answer.done; }, std::chrono::seconds(20));
        return answer;
    }

    testsupport::LoopbackServer server;
    std::mutex mutex;
    std::string target;
    std::string parms;
};

}  // namespace

TEST_F(HTTPTaskTest, NothingIsSentWithoutUrlParametersOrCallback) {
    Answer answer;
    struct Case {
        std::optional<std::string> url;
        std::optional<Json> parms;
        bool withCallback;
    };
    // Each row spoils one thing and leaves the others valid, so a refusal can be put down to that
    // one. An empty URL and an empty parameter object count as missing.
    const Case cases[] = {
        {std::nullopt, Json{{"a", "b"}}, true},
        {std::string(""), Json{{"a", "b"}}, true},
        {server.url("/html"), std::nullopt, true},
        {server.url("/html"), Json::object(), true},
        {server.url("/html"), Json{{"a", "b"}}, false},
        {server.url("/html"), Json{{"bad", std::string("\xff\xfe")}}, true},  // not writable as JSON
    };
    for (const auto& c : cases) {
        auto task = HTTPTask::create();
        task->setUrl(c.url);
        task->setParms(c.parms);
        if (c.withCallback) task->setCallback(recorder(answer));
        EXPECT_FALSE(task->excute());
    }
    // The condition never holds, so the loop runs its full 50 ms and gives a callback sent by
    // mistake the chance to show up.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(answer.done);
    std::lock_guard lock(mutex);
    // The rows with a good URL all point at /html, whose handler would have filled target.
    EXPECT_TRUE(target.empty());
}

TEST_F(HTTPTaskTest, ParametersTravelAsEscapedPrettyJsonInParms) {
    auto text = HTTPTask::requestURLString("http://127.0.0.1:8092/tally/x", Json{{"k", "v"}});
    ASSERT_TRUE(text);
    // Decoded, this is a brace, a newline, two spaces, "k": "v", a newline and a brace. The line
    // breaks and the indent are part of what the server receives.
    EXPECT_EQ(*text, "http://127.0.0.1:8092/tally/x?parms=%7B%0A%20%20%22k%22%3A%20%22v%22%0A%7D");
}

TEST_F(HTTPTaskTest, ReservedCharactersInAValueArriveIntact) {
    // Unescaped, '&' would end the parameter, '#' would cut off the query, '+' would be read as a
    // space and '%' would start an escape.
    const std::string user = "a&b+c#d=e/f?g h%中";
    Answer answer = run("/html", Json{{"username", user}});
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.status, "1");
    std::lock_guard lock(mutex);
    auto received = platform::parseJson(parms);
    ASSERT_TRUE(received) << parms;
    EXPECT_EQ((*received)["username"], user);
    // Checked on the raw target, because the decoded value alone can't show how these characters
    // travelled.
    EXPECT_EQ(target.find('#'), std::string::npos);
    EXPECT_EQ(target.find('+'), std::string::npos);
}

TEST_F(HTTPTaskTest, AnswersTable) {
    struct Case {
        const char* path;
        const char* status;
        std::optional<Json> json;
    };
    // Status "1" does not promise a value: the empty bodies give "1" with no JSON. /json is
    // refused for its content type although its body is the same kind as that of /html.
    const Case cases[] = {
        {"/html", "1", Json{{"code", "0000"}, {"success", true}}},
        {"/json", "0", std::nullopt},
        {"/number", "1", Json(1)},
        {"/empty", "1", std::nullopt},
        {"/empty-json", "1", std::nullopt},  // the content type is only judged on a body
        {"/error", "0", std::nullopt},
    };
    for (const auto& c : cases) {
        Answer answer = run(c.path);
        ASSERT_TRUE(answer.done) << c.path;
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.json, c.json) << c.path;
        EXPECT_TRUE(answer.onMainThread) << c.path;
    }
}

TEST_F(HTTPTaskTest, TheCallbackSetLastIsTheOneCalled) {
    Answer first;
    Answer second;
    auto task = HTTPTask::create();
    task->setUrl(server.url("/slow"));
    task->setParms(Json{{"a", 1}});
    task->setCallback(recorder(first));
    ASSERT_TRUE(task->excute());
    // The request is already out and the server is still sleeping its 150 ms. The new callback
    // gets the answer, so the task must look it up on delivery, not when it starts.
    task->setCallback(recorder(second));
    platform::RunLoop::main()->runUntil([&second] { return second.done; }, std::chrono::seconds(20));
    EXPECT_TRUE(second.done);
    EXPECT_FALSE(first.done);
    EXPECT_EQ(second.json, (Json{{"late", true}}));
}

TEST_F(HTTPTaskTest, RefusedConnectionGivesZero) {
    Answer answer;
    auto task = HTTPTask::create();
    // Nothing is expected to listen on port 1. excute() still returns true, as the failure is
    // known only later and arrives through the callback.
    task->setUrl("http://127.0.0.1:1/tally/tallyLogin.service");
    task->setParms(Json{{"a", 1}});
    task->setCallback(recorder(answer));
    ASSERT_TRUE(task->excute());
    platform::RunLoop::main()->runUntil([&answer] { return answer.done; }, std::chrono::seconds(20));
    EXPECT_EQ(answer.status, "0");
    EXPECT_FALSE(answer.json);
}

// The log-in's answer from a server (or anyone on the plain-HTTP path) that never stops
// sending, announces a body beyond any answer, or trickles a byte at a time: each ends in
// "0", with no large allocation, and the task's log line names the limit that ended it. A
// trickle never ends by itself: one still trickling 10 s after the deadline was due shows a
// deadline that did not fire, and the wait stops there.
TEST_F(HTTPTaskTest, EndlessHugeOrTrickledAnswersGiveZeroAndNameTheLimit) {
    using Body = test::HostileHTTPServer::Body;
    // The idle limit is far above the one-second deadline, so a trickle can be ended only by the
    // deadline. 256 * 1024 is the 262144 named in the expected log lines.
    constexpr HTTPTask::Limits kLimits{.idleSeconds = 30, .deadlineSeconds = 1, .largestAnswer = 256 * 1024};
    constexpr auto kTrickleInterval = std::chrono::milliseconds(50);
    // (1 + 10) * 1000 / 50 = 220 bytes, at one byte every 50 ms.
    constexpr auto kTrickledLongPastTheDeadline =
        static_cast<uint64_t>((kLimits.deadlineSeconds + 10) * 1000 / kTrickleInterval.count());
    struct Case {
        Body body;
        const char* failure;
    };
    const Case cases[] = {
        {Body::Endless, "longer than the 262144 bytes"},
        {Body::DeclaredHuge, "longer than the 262144 bytes"},
        {Body::Trickle, "longer than its deadline"},
    };
    // 256 times the answer limit: room for ordinary work, but not for a buffer sized by what the
    // server announces. It stays in force through all three cases.
    test::AllocationCeiling ceiling(64 * 1024 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.body));
        // The accepted content type is sent, so that the answer isn't refused for its type before
        // a limit comes into play.
        test::HostileHTTPServer hostile(c.body, "text/html", kTrickleInterval);
        Answer answer;
        auto task = HTTPTask::create();
        task->setUrl(hostile.url("/tally/tallyLogin.service"));
        task->setParms(Json{{"username", "13800000001"}});
        task->setLimits(kLimits);
        task->setCallback(recorder(answer));
        const bool trickle = c.body == Body::Trickle;
        // Applies to the trickle alone. The other bodies can pass 220 bytes at once, so for them
        // the count says nothing about time.
        auto givenUp = [&] { return trickle && hostile.sent() >= kTrickledLongPastTheDeadline; };
        ::testing::internal::CaptureStderr();
        {
            // The block ends before the capture is fetched, so the log is on just for this request
            // and off again even if the assertion inside returns early.
            LogSwitchedOn on;
            ASSERT_TRUE(task->excute());
            platform::RunLoop::main()->runUntil([&] { return answer.done || givenUp(); }, std::chrono::seconds(30));
        }
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Stops the test here, because the checks below would otherwise judge an Answer that was
        // never filled.
        ASSERT_TRUE(answer.done) << hostile.sent() << " byte(s) sent and the load goes on";
        EXPECT_EQ(answer.status, "0");
        EXPECT_FALSE(answer.json);
        EXPECT_NE(log.find(c.failure), std::string::npos) << log;
    }
}

// A log-in answer of 200,000 nested arrays (400 KB, well within the answer limit) from anyone
// on the plain-HTTP path: the task ends in "0" and its log line says why the answer was refused.
TEST_F(HTTPTaskTest, AnswerNestedTooDeeplyGivesZeroAndSaysWhy) {
    ::testing::internal::CaptureStderr();
    Answer answer;
    {
        LogSwitchedOn on;
        answer = run("/deep");
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer.done);
    EXPECT_EQ(answer.status, "0");
    EXPECT_FALSE(answer.json);
    // The depth comes from the parser's own constant, so the expected text follows when that limit
    // changes.
    EXPECT_NE(log.find("nest deeper than " + std::to_string(platform::kJsonMaxDepth) + " levels"), std::string::npos) << log;
}

// A member answer of a megabyte with the HTTP log on: the answer reaches the caller whole,
// its log line shows only an excerpt.
TEST_F(HTTPTaskTest, AHugeAnswerIsLoggedAsAnExcerpt) {
    ::testing::internal::CaptureStderr();
    Answer answer;
    {
        LogSwitchedOn on;
        answer = run("/huge");
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer.done);
    ASSERT_TRUE(answer.json);
    // The full length shows that shortening the log line left the caller's value alone.
    EXPECT_EQ((*answer.json)["list"].get<std::string>().size(), kHugeAnswerText);
    const size_t line = log.find("HTTP : JSON: ");
    ASSERT_NE(line, std::string::npos) << log.substr(0, 2000);
    // Cuts out this one log line, up to its newline, so other output in the capture doesn't count
    // towards the size.
    const std::string shown = log.substr(line, log.find('\n', line) - line);
    // Twice the excerpt size leaves room for the prefix and the closing byte count, yet is far
    // less than the answer would take.
    EXPECT_LT(shown.size(), 2 * platform::Logger::kExcerptBytes);
    EXPECT_NE(shown.find(" bytes)"), std::string::npos) << shown.substr(0, 2000);
}
