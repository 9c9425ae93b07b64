// test-labels: threads
// The operation manager and its request operations: base URLs, verbs, which callback
// runs for which answer, and when the response is serialized.
#include <gtest/gtest.h>

#include "net/http/HXHTTPRequestOperationManager.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "platform/foundation/RunLoop.h"
#include "support/LoopbackServer.h"

using namespace pos;
using platform::Json;

namespace {

// Runs a loopback HTTP server for each test and sends operations to it through managers or
// directly. The handlers store the last target, body and Content-Type in the fixture, and a test
// reads them once its request has finished. Callbacks set a flag that the test passes to wait,
// which keeps the main run loop turning, since the callbacks are delivered there. Most failure
// callbacks set the flag as well, so a wrong outcome ends the wait early instead of using up the
// time limit.
class HXHTTPRequestOperationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Get("/api/items", [this](const httplib::Request& request, httplib::Response& response) {
            // The target includes the query string, which lets a test check how parameters were
            // encoded.
            lastTarget = request.target;
            response.set_content("{\"items\":[1,2]}", "application/json");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            // The body is valid JSON with a JSON content type, so the status is what makes this
            // answer a failure.
            response.status = 404;
            response.set_content("{\"error\":true}", "application/json");
        });
        server.server().Post("/api/items", [this](const httplib::Request& request, httplib::Response& response) {
            lastBody = request.body;
            lastContentType = request.get_header_value("Content-Type");
            response.set_content("{\"created\":true}", "application/json");
        });
        // Started last, when the routes are already registered.
        server.start();
    }
    // The flag is taken by reference because a callback changes it during the wait; a copy would
    // stay false until the 20 seconds ran out.
    static bool wait(const bool& flag) {
        return platform::RunLoop::main()->runUntil([&flag] { return flag; }, std::chrono::seconds(20));
    }
    testsupport::LoopbackServer server;
    std::string lastTarget, lastBody, lastContentType;
};

}  // namespace

TEST_F(HXHTTPRequestOperationManagerTest, BaseURLGainsATrailingSlashOnlyWhenItHasAPath) {
    // The slash goes at the end of the path, before a query: "/a/b?x=1" becomes "/a/b/?x=1". A URL
    // with only a host and port stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"http://h:8092/tally", "http://h:8092/tally/"},
        {"http://h:8092/tally/", "http://h:8092/tally/"},
        {"http://h:8092", "http://h:8092"},
        {"http://h/a/b?x=1", "http://h/a/b/?x=1"},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(HXHTTPRequestOperationManager::normalizedBaseURL(given), stored) << given;
    }
    EXPECT_FALSE(HXHTTPRequestOperationManager::normalizedBaseURL(std::nullopt));
}

TEST_F(HXHTTPRequestOperationManagerTest, GetResolvesAgainstTheBaseAndSucceedsOnMain) {
    // The base gains a slash and becomes ".../api/", so "items" resolves to "/api/items". Without
    // it, relative resolution would replace the last segment and give "/items".
    HXHTTPRequestOperationManager manager(server.url("/api"));
    bool done = false;
    Json received;
    bool onMain = false;
    manager.GET(
        "items", Json{{"page", 2}},
        [&](const auto&, const std::any& object) {
            // any_cast throws if the object holds another type, so this line also requires the
            // manager's default response serializer to deliver parsed JSON.
            received = std::any_cast<Json>(object);
            onMain = platform::RunLoop::isMainThread();
            done = true;
        },
        [&](const auto&, const HXErrorPtr&) {
            ADD_FAILURE() << "failure callback";
            done = true;
        });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(received, (Json{{"items", {1, 2}}}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(lastTarget, "/api/items?page=2");
}

TEST_F(HXHTTPRequestOperationManagerTest, NotFoundCallsOnlyTheFailureCallback) {
    auto manager = HXHTTPRequestOperationManager::manager();
    bool done = false;
    HXErrorPtr error;
    // This manager has no base URL, so the request names the full address. The success callback
    // leaves the flag alone, because it must not run.
    manager->GET(
        server.url("/missing"), std::nullopt, [&](const auto&, const std::any&) { ADD_FAILURE() << "success callback"; },
        [&](const auto&, const HXErrorPtr& failure) {
            error = failure;
            done = true;
        });
    ASSERT_TRUE(wait(done));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1011);
}

TEST_F(HXHTTPRequestOperationManagerTest, HeadSuccessGetsTheOperationAlone) {
    auto manager = HXHTTPRequestOperationManager::manager();
    bool done = false;
    std::shared_ptr<HXHTTPRequestOperation> seen;
    // The path has only a GET route, which cpp-httplib also uses to answer HEAD. The success
    // callback takes no response object, as a HEAD answer carries no body.
    auto operation = manager->HEAD(
        server.url("/api/items"), std::nullopt,
        [&](const std::shared_ptr<HXHTTPRequestOperation>& op) {
            seen = op;
            done = true;
        },
        [&](const auto&, const HXErrorPtr&) { done = true; });
    ASSERT_TRUE(wait(done));
    EXPECT_EQ(seen, operation);
    EXPECT_EQ(seen->response()->statusCode, 200);
}

TEST_F(HXHTTPRequestOperationManagerTest, PostSendsAFormBody) {
    auto manager = HXHTTPRequestOperationManager::manager();
    bool done = false;
    manager->POST(
        server.url("/api/items"), Json{{"name", "a b&c"}}, [&](const auto&, const std::any&) { done = true; },
        [&](const auto&, const HXErrorPtr&) { done = true; });
    ASSERT_TRUE(wait(done));
    // In a form body a space becomes "%20" rather than "+", and "&" becomes "%26" so that it
    // cannot split the pair.
    EXPECT_EQ(lastBody, "name=a%20b%26c");
    EXPECT_EQ(lastContentType, "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(HXHTTPRequestOperationManagerTest, ResponseIsSerializedOnlyAfterFinishingAndAgainAfterANewSerializer) {
    auto operation = std::make_shared<HXHTTPRequestOperation>(platform::URLRequest(server.url("/api/items")));
    EXPECT_FALSE(operation->responseObject().has_value());  // not finished: nothing, no serializer run
    bool done = false;
    operation->setCompletionBlockWithSuccess([&](const auto&, const std::any&) { done = true; },
                                             [&](const auto&, const HXErrorPtr&) { done = true; });
    operation->start();
    ASSERT_TRUE(wait(done));
    // An operation made without a manager hands back the raw bytes until it is given another
    // serializer.
    EXPECT_EQ(std::any_cast<platform::Bytes>(operation->responseObject()), platform::bytesFromString("{\"items\":[1,2]}"));

    auto strict = HXJSONResponseSerializer::serializer();
    // The server answered with "application/json", so accepting only "text/html" forces a
    // serialization error on data that has already arrived.
    strict->acceptableContentTypes = std::set<std::string>{"text/html"};
    // Setting a serializer drops the earlier result. The next responseObject() call serializes the
    // stored answer again, without a new request.
    operation->setResponseSerializer(strict);
    EXPECT_FALSE(operation->responseObject().has_value());
    // The transfer itself succeeded; error() reports the serialization failure here.
    ASSERT_TRUE(operation->error());
    EXPECT_EQ(operation->error()->code, -1016);
    // The old error must go together with the old result, or the operation would still count as
    // failed after a serializer that accepts the answer.
    operation->setResponseSerializer(HXJSONResponseSerializer::serializer());
    EXPECT_FALSE(operation->responseSerializationError());
    EXPECT_EQ(std::any_cast<Json>(operation->responseObject()), (Json{{"items", {1, 2}}}));
}

TEST_F(HXHTTPRequestOperationManagerTest, CopyKeepsBaseURLAndSerializers) {
    HXHTTPRequestOperationManager manager(std::string("http://h/api"));
    // Set before copying, so that the copy can be seen to carry the header over.
    manager.requestSerializer->setValue("1", "X-Copied");
    auto copy = manager.copy();
    EXPECT_EQ(copy->baseURL(), "http://h/api/");
    EXPECT_EQ(headerValue(copy->requestSerializer->HTTPRequestHeaders(), "X-Copied"), "1");
    // The copy has a serializer object of its own with the same headers, rather than sharing this
    // one.
    EXPECT_NE(copy->requestSerializer, manager.requestSerializer);
    EXPECT_NE(copy->description().find("baseURL: http://h/api/"), std::string::npos);
}
