// test-labels: threads
// The session-based client against a loopback server: verbs with success and failure,
// multipart uploads with a fresh body stream, downloads moved to their destination, the
// task notifications and invalidation, answers turned into downloads, the cache offer and
// the end of a background session's events.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/http/HXHTTPSessionManager.h"
#include "net/http/HXJSONResponseSerializer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/network/ByteInputStream.h"
#include "support/LoopbackServer.h"

using namespace pos;
using platform::Json;

namespace {

// Gives each test a loopback server and a manager whose base URL is the server's /api path, so a
// relative "items" reaches /api/items. GoogleTest builds a new fixture per test, so callbacks set
// on the manager and requests recorded by the handlers do not carry over. Handlers run on the
// server's threads while the test drives the main run loop through wait; what both sides change
// goes through mutex.
class HXHTTPSessionManagerTest : public ::testing::Test {
protected:
    // The routes are registered before the server starts, so no request can arrive ahead of its
    // handler.
    void SetUp() override {
        auto& http = server.server();
        http.Get("/api/items", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"items\":[1]}", "application/json");
        });
        // The body is valid JSON on purpose: a failure then comes from the status and not from
        // parsing.
        http.Get("/api/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("{}", "application/json");
        });
        // Records what arrived as one string, parameter first: a form with k=v and a file f.txt
        // holding DATA becomes "v|f.txt|text/plain|DATA". A body without both parts leaves
        // uploaded as it was, but its content type is still recorded.
        http.Post("/api/upload", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // The server parses multipart bodies into their parts.
            if (request.has_file("k") && request.has_file("file")) {
                const auto file = request.get_file_value("file");
                uploaded = request.get_file_value("k").content + "|" + file.filename + "|" + file.content_type + "|" + file.content;
            }
            contentType = request.get_header_value("Content-Type");
            response.set_content("{\"ok\":true}", "application/json");
        });
        // Answers only once the test lets it go, so a task is surely still running.
        http.Get("/api/held", [this](const httplib::Request&, httplib::Response& response) {
            // wait_for gives the mutex up while it waits, so letHeldAnswerGo can take it. The
            // result is not looked at: after 20 seconds the answer goes out even if nobody
            // released it.
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
            response.set_content("{}", "application/json");
        });
        // The same wait for POST, which the upload tests need for a task that has sent its body
        // and is still without an answer.
        http.Post("/api/held", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [this] { return release; });
            response.set_content("{}", "application/json");
        });
        // 1000 bytes at once, the rest once the test lets it go; a range is served whole.
        for (size_t i = 0; i < heldFile.size(); ++i) heldFile[i] = static_cast<char>('a' + i % 26);
        http.Get("/files/held.bin", [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The lock covers just the recording. The content provider further down takes the
                // same mutex later, so it must not be held for the whole answer.
                std::lock_guard lock(mutex);
                ranges.emplace_back(request.get_header_value("Range"), request.get_header_value("If-Range"));
            }
            // Both kinds of answer carry the ETag. The client keeps it with its resume data and
            // sends it back as If-Range, which is how the server knows that the kept part still
            // belongs to this file.
            response.set_header("ETag", "\"h1\"");
            // The handler hands over the full file and the server library cuts the requested range
            // out of it: for bytes=1000- the client gets the last 199000 bytes. A missing Range or
            // another ETag falls through to the slow full answer.
            if (request.has_header("Range") && request.get_header_value("If-Range") == "\"h1\"") {
                response.set_content(heldFile, "application/octet-stream");
                return;
            }
            // The library calls the provider again with the offset reached so far. The first call
            // writes bytes 0 to 999, the second comes with offset 1000 and blocks until the
            // release. Returning false breaks the answer off.
            response.set_content_provider(heldFile.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset == 0) return sink.write(heldFile.data(), 1000);
                                              std::unique_lock lock(mutex);
                                              if (!released.wait_for(lock, std::chrono::seconds(20), [this] { return release; })) return false;
                                              // Sending 199000 bytes can block on the socket, and
                                              // other handlers need the mutex meanwhile, so it is
                                              // let go first.
                                              lock.unlock();
                                              return sink.write(heldFile.data() + offset, heldFile.size() - offset);
                                          });
        });
        // The size of 10000 is what the download tests compare file sizes and progress counts
        // with.
        http.Get("/files/report.bin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(10000, 'r'), "application/octet-stream");
        });
        server.start();
        manager = HXHTTPSessionManager::create(server.url("/api"));
    }
    // A handler still waiting for the release would sit there for up to 20 seconds, so the flag
    // goes up before the server is stopped. A test that has already let it go loses nothing by the
    // second call.
    void TearDown() override {
        // The server's handlers read the members below it: it stops before they go.
        letHeldAnswerGo();
        server.stop();
    }
    // The flag is set under the mutex, so a handler between checking it and going to sleep cannot
    // miss the wake-up. It stays true afterwards: later requests to the held routes in the same
    // test are answered without a pause.
    void letHeldAnswerGo() {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }
    // Turns the main run loop until the predicate holds and gives false if 20 seconds pass first.
    // Completions delivered on the main thread run inside this call, which is why tests can keep
    // plain bools for them; values set on the session's delegate queue need an atomic or a lock.
    static bool wait(const std::function<bool()>& predicate) {
        return platform::RunLoop::main()->runUntil(predicate, std::chrono::seconds(20));
    }
    testsupport::LoopbackServer server;
    std::shared_ptr<HXHTTPSessionManager> manager;
    // Guards release, ranges, uploaded and contentType. heldFile is filled before the server
    // starts and not changed after that, so it is read without the lock.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Only the length counts here; SetUp overwrites the content.
    std::string heldFile = std::string(200000, 'x');
    std::vector<std::pair<std::string, std::string>> ranges;  // Range, If-Range of each request
    std::string uploaded, contentType;
};

}  // namespace

TEST_F(HXHTTPSessionManagerTest, GetSucceedsOnTheMainThreadAndNotFoundFails) {
    bool done = false;
    Json received;
    bool onMain = false;
    manager->GET("items", std::nullopt,
                 [&](const auto&, const std::any& object) {
                     // The cast throws if the serializer produced something other than Json, so it
                     // also checks the type.
                     received = std::any_cast<Json>(object);
                     onMain = platform::RunLoop::isMainThread();
                     done = true;
                 },
                 [&](const auto&, const HXErrorPtr&) { done = true; });
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(received, (Json{{"items", {1}}}));
    EXPECT_TRUE(onMain);

    HXErrorPtr error;
    bool failed = false;
    // The success callback must not run here, since a 404 lies outside the status codes the
    // manager accepts even though its body parses.
    manager->GET("missing", std::nullopt, [&](const auto&, const std::any&) { ADD_FAILURE(); },
                 [&](const auto&, const HXErrorPtr& failure) {
                     error = failure;
                     failed = true;
                 });
    ASSERT_TRUE(wait([&] { return failed; }));
    // -1011 is the URL loading code for a bad server response.
    EXPECT_EQ(error->code, -1011);
    // The count is waited for and not read once, so the test does not depend on whether the task
    // delegate is dropped before or after the failure callback.
    EXPECT_TRUE(wait([&] { return manager->taskDelegateCount() == 0; }));
}

TEST_F(HXHTTPSessionManagerTest, TransferErrorsSkipTheSerializerAndAreAnnounced) {
    // Nothing is expected to listen on port 1, so the connection is refused and the task ends
    // without any response to serialize. That shows as -1004, cannot connect to host.
    auto offline = HXHTTPSessionManager::create(std::string("http://127.0.0.1:1/"));
    HXErrorPtr error;
    bool done = false;
    platform::UserInfo announced;
    auto task = offline->GET("x", std::nullopt, nullptr, [&](const auto&, const HXErrorPtr& failure) {
        error = failure;
        done = true;
    });
    // The last argument limits the observer to notifications from this one task, so the task has
    // to exist before the observer can be added.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        HXNetworkingTaskDidCompleteNotification, nullptr, [&](const platform::Notification& note) { announced = note.userInfo; },
        task.get());
    ASSERT_TRUE(wait([&] { return done && !announced.empty(); }));
    EXPECT_EQ(error->code, -1004);
    EXPECT_TRUE(announced.count(HXNetworkingTaskDidCompleteErrorKey));
    // The serializer is named in the notification even though it did not run. The serialized
    // response is absent because there was no answer to make it from.
    EXPECT_TRUE(announced.count(HXNetworkingTaskDidCompleteResponseSerializerKey));
    EXPECT_FALSE(announced.count(HXNetworkingTaskDidCompleteSerializedResponseKey));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HXHTTPSessionManagerTest, HeadSucceedsWithTheTaskAloneAndResumeIsAnnounced) {
    std::atomic<int> resumes{0};
    // Added before the request, because HEAD starts its task at once and the resume would
    // otherwise go unseen. With no sender given, a resume of any task counts, hence the check for
    // at least one.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        HXNetworkingTaskDidResumeNotification, nullptr, [&](const platform::Notification&) { ++resumes; });
    HXURLSessionManager::TaskPtr seen;
    // An answer to HEAD has no body, so the success callback takes just the task and no response
    // object. It must be the very task that the call returned.
    auto task = manager->HEAD("items", std::nullopt, [&](const HXURLSessionManager::TaskPtr& finished) { seen = finished; }, nullptr);
    ASSERT_TRUE(wait([&] { return seen != nullptr && resumes >= 1; }));
    EXPECT_EQ(seen, task);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HXHTTPSessionManagerTest, MultipartPostSendsAFreshCopyOfTheBody) {
    bool done = false;
    // The parameters become form parts of their own next to the file that the block appends, so
    // the server should find both "k" and "file".
    manager->POST(
        "upload", Json{{"k", "v"}},
        [](HXMultipartFormData& form) { form.appendPartWithFileData(platform::bytesFromString("DATA"), "file", "f.txt", "text/plain"); },
        [&](const auto&, const std::any&) { done = true; }, [&](const auto&, const HXErrorPtr& error) {
            ADD_FAILURE() << error->description();
            done = true;
        });
    ASSERT_TRUE(wait([&] { return done; }));
    // These strings were written on a server thread, so they are read under the same mutex.
    std::lock_guard lock(mutex);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the boundary is left open.
    EXPECT_EQ(contentType.rfind("multipart/form-data; boundary=Boundary+", 0), 0u);
    EXPECT_EQ(uploaded, "v|f.txt|text/plain|DATA");
}

TEST_F(HXHTTPSessionManagerTest, DownloadsMoveToTheirDestination) {
    auto destination = platform::Paths::documents() / "report.bin";
    // A file left by an earlier run would let the size check below pass without any download.
    std::filesystem::remove(destination);
    std::shared_ptr<HXProgress> progress;
    std::any object;
    bool done = false;
    auto task = manager->downloadTaskWithRequest(
        platform::URLRequest(server.url("/files/report.bin")), &progress,
        [&](const std::filesystem::path&, const HXResponsePtr&) { return std::optional<std::filesystem::path>(destination); },
        [&](const HXResponsePtr&, const std::any& result, const HXErrorPtr&) {
            object = result;
            done = true;
        });
    // Tasks from the task-making methods start suspended and need this call, unlike those from
    // GET, HEAD and POST, which are already running when they are returned.
    task->resume();
    ASSERT_TRUE(wait([&] { return done; }));
    EXPECT_EQ(std::any_cast<std::filesystem::path>(object), destination);
    EXPECT_EQ(std::filesystem::file_size(destination), 10000u);
    // The progress counts bytes, so it ends at the length of the file.
    EXPECT_EQ(progress->completedUnitCount, 10000);
}

TEST_F(HXHTTPSessionManagerTest, InvalidationWaitsForRunningTasks) {
    std::atomic<bool> invalidated{false};  // posted on the session's delegate queue
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        HXURLSessionDidInvalidateNotification, nullptr, [&](const platform::Notification&) { invalidated = true; });
    bool done = false;
    manager->GET("held", std::nullopt, [&](const auto&, const std::any&) { done = true; }, nullptr);
    EXPECT_EQ(manager->dataTasks().size(), 1u);
    // false means that running tasks may finish. The session becomes invalid only after the last
    // of them, which the held answer delays for as long as the test wants.
    manager->invalidateSessionCancelingTasks(false);
    // The predicate never holds, so the loop turns for the full 50 milliseconds. That gives a
    // premature invalidation time to show itself before the next check.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(invalidated);  // the running task is not cancelled and holds the session open
    EXPECT_EQ(manager->dataTasks().size(), 1u);
    letHeldAnswerGo();
    // The two events come by different routes, the completion on the main thread and the
    // notification on the delegate queue, so both are awaited in whatever order they come.
    ASSERT_TRUE(wait([&] { return done && invalidated; }));
    EXPECT_TRUE(manager->tasks().empty());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HXHTTPSessionManagerTest, CopiesAndArchivesKeepBaseURLConfigurationAndSerializers) {
    // A background configuration is used because its identifier is easy to recognise again in the
    // copies.
    auto configured = HXHTTPSessionManager::create(server.url("/api"), platform::URLSessionConfiguration::backgroundSessionConfiguration("bg.1"));
    configured->requestSerializer->setValue("yes", "X-Kept");
    auto response = HXJSONResponseSerializer::serializerWithReadingOptions(HXJSONResponseSerializer::AllowFragments);
    configured->setResponseSerializer(response);

    auto decoded = HXHTTPSessionManager::initWithCoder(configured->encodeWithCoder());
    auto copied = std::dynamic_pointer_cast<HXHTTPSessionManager>(configured->copy());
    ASSERT_TRUE(copied);
    // The decoded and the copied manager go through the same checks, so both ways of duplicating
    // must keep the same things.
    for (const auto& made : {decoded, copied}) {
        // The base URL gains a trailing slash. Without it the last path segment would be replaced
        // when a relative path is resolved: "items" against /api gives /items, against /api/ it
        // gives /api/items.
        EXPECT_EQ(made->baseURL(), server.url("/api/"));
        EXPECT_EQ(made->sessionConfiguration().identifier, "bg.1");
        // The serializers are copied and not shared, so a header set on the new manager later does
        // not show up in the old one. The values set before the copy must still be there.
        EXPECT_NE(made->requestSerializer, configured->requestSerializer);
        EXPECT_EQ(platform::headerValue(made->requestSerializer->HTTPRequestHeaders(), "X-Kept"), "yes");
        auto kept = std::dynamic_pointer_cast<HXJSONResponseSerializer>(made->responseSerializer);
        ASSERT_TRUE(kept);
        EXPECT_NE(kept, response);
        EXPECT_EQ(kept->readingOptions, HXJSONResponseSerializer::AllowFragments);
        // The new manager has a session of its own and works on it.
        bool done = false;
        Json received;
        made->GET("items", std::nullopt,
                  [&](const auto&, const std::any& object) {
                      received = std::any_cast<Json>(object);
                      done = true;
                  },
                  [&](const auto&, const HXErrorPtr&) { done = true; });
        ASSERT_TRUE(wait([&] { return done; }));
        EXPECT_EQ(received, (Json{{"items", {1}}}));
        made->invalidateSessionCancelingTasks(true);
    }
    configured->invalidateSessionCancelingTasks(true);

    // An archive with only the background identifier gets a background configuration;
    // one without anything gets the defaults.
    auto fromIdentifier = HXHTTPSessionManager::initWithCoder(Json{{"identifier", "bg.2"}});
    EXPECT_EQ(fromIdentifier->sessionConfiguration().identifier, "bg.2");
    // A number is no object to read keys from. Decoding must cope with that and give a usable
    // manager without a base URL.
    auto empty = HXHTTPSessionManager::initWithCoder(Json(7));
    EXPECT_FALSE(empty->baseURL());
    EXPECT_FALSE(empty->sessionConfiguration().identifier);
    EXPECT_TRUE(std::dynamic_pointer_cast<HXJSONResponseSerializer>(empty->responseSerializer));
    fromIdentifier->invalidateSessionCancelingTasks(true);
    empty->invalidateSessionCancelingTasks(true);
}

TEST_F(HXHTTPSessionManagerTest, ADownloadCancelledWithResumeDataContinuesWithARangeRequest) {
    // done is written last and is atomic, so whoever sees it true also finds error and result
    // filled in.
    struct Outcome {
        std::atomic<bool> done{false};
        HXErrorPtr error;
        std::any result;
    };
    // Makes a completion that writes into the given Outcome by reference. The Outcome must
    // therefore live until the completion has run.
    auto finish = [](Outcome& outcome) {
        return [&outcome](const HXResponsePtr&, const std::any& result, const HXErrorPtr& error) {
            outcome.error = error;
            outcome.result = result;
            outcome.done = true;
        };
    };
    auto destination = platform::Paths::tmp() / "held-download.bin";
    std::filesystem::remove(destination);
    auto to = [&](const std::filesystem::path&, const HXResponsePtr&) { return std::optional<std::filesystem::path>(destination); };

    Outcome first;
    std::shared_ptr<HXProgress> progress;
    auto task = manager->downloadTaskWithRequest(platform::URLRequest(server.url("/files/held.bin")), &progress, to, finish(first));
    task->resume();
    // The server sends 1000 bytes and then blocks, so once they are counted the download stands at
    // exactly that offset and the cancel cannot race with the end of the file.
    ASSERT_TRUE(wait([&] { return progress->completedUnitCount >= 1000; }));
    std::mutex dataMutex;
    // The outer optional tells whether the handler was called, the inner one whether it was given
    // any data. A handler called with nothing is thus different from one not called yet.
    std::optional<std::optional<platform::Bytes>> resumeData;
    task->cancelByProducingResumeData([&](std::optional<platform::Bytes> data) {
        std::lock_guard lock(dataMutex);
        resumeData = std::move(data);
    });
    // The resume data and the completion of the cancelled task are separate callbacks, and the
    // test does not rely on their order.
    ASSERT_TRUE(wait([&] {
        std::lock_guard lock(dataMutex);
        return resumeData.has_value() && first.done;
    }));
    ASSERT_TRUE(*resumeData);
    ASSERT_TRUE(first.error);
    // -999 is the code for a cancelled task. A cancelled download still completes once, with this
    // error, and puts nothing at the destination.
    EXPECT_EQ(first.error->code, -999);
    EXPECT_FALSE(std::filesystem::exists(destination));
    // Frees the handler of the first request. The flag also has to be up for the third download
    // below, which takes the slow route again and would otherwise stall after 1000 bytes.
    letHeldAnswerGo();

    // -1 marks a callback that did not come, because 0 is a real answer: a download that starts
    // from the beginning.
    std::atomic<int64_t> resumedAt{-1}, resumedTotal{-1};
    manager->downloadTaskDidResume = [&](platform::URLSession&, platform::URLSessionTask&, int64_t offset, int64_t total) {
        resumedTotal = total;
        resumedAt = offset;
    };
    Outcome second;
    std::shared_ptr<HXProgress> resumedProgress;
    // Two stars are needed, one for each optional; both were checked above.
    auto resumed = manager->downloadTaskWithResumeData(**resumeData, &resumedProgress, to, finish(second));
    ASSERT_TRUE(resumed);
    resumed->resume();
    ASSERT_TRUE(wait([&] { return second.done.load(); }));
    EXPECT_FALSE(second.error);
    // The kept part is 1000 bytes and the server sends the other 199000, so the total is 200000
    // and the progress ends there too. It counts the whole file, not just what this task fetched.
    EXPECT_EQ(resumedAt, 1000);
    EXPECT_EQ(resumedTotal, 200000);
    EXPECT_EQ(resumedProgress->completedUnitCount, 200000);
    {
        std::ifstream file(destination, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Compared as a bool so that a failure prints the length and not 200000 characters.
        EXPECT_TRUE(content == heldFile) << content.size();
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(ranges.size(), 2u);
        // The first entry is the original request, the second the resumed one. It asks for
        // everything from byte 1000 on and carries the ETag of the first answer.
        EXPECT_EQ(ranges[1], (std::pair<std::string, std::string>{"bytes=1000-", "\"h1\""}));
    }

    // The kept part went into the finished file: the same resume data again fetches the whole file.
    std::filesystem::remove(destination);
    resumedAt = -1;
    Outcome third;
    // The data still yields a task, but with the kept part gone it has to begin at byte 0, and the
    // resume callback reports that offset. No progress object is asked for this time.
    auto again = manager->downloadTaskWithResumeData(**resumeData, nullptr, to, finish(third));
    ASSERT_TRUE(again);
    again->resume();
    ASSERT_TRUE(wait([&] { return third.done.load(); }));
    EXPECT_FALSE(third.error);
    EXPECT_EQ(resumedAt, 0);
    EXPECT_EQ(std::filesystem::file_size(destination), heldFile.size());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(ranges.size(), 3u);
        EXPECT_EQ(ranges[2].first, "");
    }
    std::filesystem::remove(destination);
}

TEST_F(HXHTTPSessionManagerTest, ResumeDataIsCheckedBeforeAnyFileIsTouched) {
    // The name has the form of a kept part, but it lies one level above the temporary folder, so
    // the name alone must not be enough.
    auto outside = platform::Paths::tmp().parent_path() / "resume-1-1.part";
    // The forms that are turned down: a value that is no object, a missing file entry, a path
    // outside the folder, a file with another kind of name, and a negative offset. Where an entry
    // has a URL, it is a working one, so that is not what gets it refused.
    const Json cases[] = {
        Json("not an object"),
        Json{{"url", server.url("/files/held.bin")}, {"offset", 5}},                              // no file
        Json{{"url", server.url("/files/held.bin")}, {"file", outside.string()}, {"offset", 5}},  // outside the folder
        Json{{"url", server.url("/files/held.bin")}, {"file", (platform::Paths::tmp() / "other.txt").string()}, {"offset", 5}},
        Json{{"url", server.url("/files/held.bin")}, {"file", (platform::Paths::tmp() / "resume-1-1.part").string()}, {"offset", -5}},
    };
    // A refusal shows as a null task, not as an exception. The JSON text is printed with a failure
    // to tell the cases apart.
    for (const auto& data : cases) {
        EXPECT_FALSE(manager->downloadTaskWithResumeData(platform::bytesFromString(data.dump()), nullptr, nullptr, nullptr)) << data.dump();
    }
    // Text that breaks off is no JSON at all, and parsing it must end in the same null result.
    EXPECT_FALSE(manager->downloadTaskWithResumeData(platform::bytesFromString("{"), nullptr, nullptr, nullptr));

    // A task that never ran, and one that is not a download, have nothing to resume.
    for (auto task : {manager->downloadTaskWithRequest(platform::URLRequest(server.url("/files/report.bin")), nullptr, nullptr, nullptr),
                      manager->dataTaskWithRequest(platform::URLRequest(server.url("/api/items")), nullptr)}) {
        std::atomic<bool> answered{false};
        std::atomic<bool> empty{false};
        // The handler must be called even when there is nothing to give, or a caller waiting for
        // it would hang. empty is set before answered, so it is final once the wait ends.
        task->cancelByProducingResumeData([&](std::optional<platform::Bytes> data) {
            empty = !data;
            answered = true;
        });
        ASSERT_TRUE(wait([&] { return answered.load(); }));
        EXPECT_TRUE(empty);
        // The cancel also ends a task that was never started; it does not stay suspended.
        EXPECT_EQ(task->state(), platform::URLSessionTaskState::Completed);
    }
}

TEST_F(HXHTTPSessionManagerTest, ADownloadThatCannotBeStoredFails) {
    // The temporary folder is replaced by a plain file, so no download file can be made.
    auto folder = platform::Paths::tmp();
    // The new name lies beside the old one, so the rename stays on one file system and brings the
    // folder back complete with its contents.
    auto away = folder.parent_path() / "tmp.away";
    std::filesystem::remove_all(away);  // left by a run that was stopped half-way
    std::filesystem::rename(folder, away);
    // The unnamed stream is closed at the end of this statement, so the plain file is in place
    // before the download starts.
    std::ofstream(folder) << "not a folder";

    bool done = false;
    HXErrorPtr error;
    bool moved = false;
    auto task = manager->downloadTaskWithRequest(
        platform::URLRequest(server.url("/files/report.bin")), nullptr,
        [&](const std::filesystem::path&, const HXResponsePtr&) {
            // Shows whether the destination callback ran. There is no file to place, so it must
            // not.
            moved = true;
            return std::optional<std::filesystem::path>();
        },
        [&](const HXResponsePtr&, const std::any&, const HXErrorPtr& failure) {
            error = failure;
            done = true;
        });
    task->resume();
    // The result is kept and asserted later: an ASSERT that fails leaves the test at once, and the
    // temporary folder would stay missing for the tests that follow.
    bool finished = wait([&] { return done; });
    // The plain file has to go first, since a folder cannot be renamed onto an existing file.
    std::filesystem::remove(folder);
    std::filesystem::rename(away, folder);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::URLErrorCannotWriteToFile);
    EXPECT_FALSE(moved);
}

TEST_F(HXHTTPSessionManagerTest, AnAnswerTurnedIntoADownloadTakesTheTaskDelegateAndTheBodyToAFile) {
    auto destination = platform::Paths::tmp() / "became-download.bin";
    std::filesystem::remove(destination);
    // Decides when the headers have arrived and before any of the body is delivered. From there on
    // the body belongs to a new download task.
    manager->dataTaskDidReceiveResponse = [](platform::URLSession&, platform::URLSessionTask&, const HXResponsePtr&) {
        return platform::URLSessionResponseDisposition::BecomeDownload;
    };
    std::atomic<int64_t> dataBytes{0}, written{0};
    manager->dataTaskDidReceiveData = [&](platform::URLSession&, platform::URLSessionTask&, const platform::Bytes& data) {
        dataBytes += static_cast<int64_t>(data.size());
    };
    manager->downloadTaskDidWriteData = [&](platform::URLSession&, platform::URLSessionTask&, int64_t, int64_t total, int64_t) { written = total; };
    std::mutex seenMutex;
    HXURLSessionManager::TaskPtr fromTask, toTask;
    bool delegateMoved = false;
    // Called with the old and the new task. By this time the task delegate must already have
    // changed over, so looking it up by the old task finds nothing and by the new one finds it.
    manager->dataTaskDidBecomeDownloadTask = [&](platform::URLSession&, platform::URLSessionTask& from, platform::URLSessionTask& to) {
        std::lock_guard lock(seenMutex);
        // Strong references keep both tasks alive for the checks after the wait.
        fromTask = from.shared_from_this();
        toTask = to.shared_from_this();
        delegateMoved = !manager->delegateForTask(from) && manager->delegateForTask(to);
        // The moved task delegate now decides where the file goes.
        if (auto delegate = manager->delegateForTask(to)) {
            // A data task is made without a destination callback, so the only place to set one is
            // the delegate that came along with the task.
            delegate->downloadTaskDidFinishDownloading = [&](platform::URLSession&, platform::URLSessionTask&, const std::filesystem::path&) {
                return std::optional<std::filesystem::path>(destination);
            };
        }
    };
    std::atomic<int> completions{0};
    std::any object;
    HXErrorPtr error;
    auto task = manager->dataTaskWithRequest(platform::URLRequest(server.url("/files/report.bin")),
                                             [&](const HXResponsePtr&, const std::any& result, const HXErrorPtr& failure) {
                                                 object = result;
                                                 error = failure;
                                                 ++completions;
                                             });
    task->resume();
    ASSERT_TRUE(wait([&] { return completions == 1 && manager->taskDelegateCount() == 0; }));
    // Another 100 milliseconds of the run loop, in which a second completion would be counted.
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(completions, 1);  // the data task does not complete a second time
    EXPECT_FALSE(error) << (error ? error->description() : "");
    {
        std::lock_guard lock(seenMutex);
        EXPECT_EQ(fromTask, task);
        ASSERT_TRUE(toTask);
        // The download is a task in its own right with a new identifier, but it takes over the
        // response already received, status 200 included.
        EXPECT_NE(toTask->taskIdentifier(), task->taskIdentifier());
        EXPECT_EQ(toTask->kind(), platform::URLSessionTask::Kind::Download);
        EXPECT_EQ(toTask->response()->statusCode, 200);
        EXPECT_TRUE(delegateMoved);
    }
    EXPECT_EQ(task->state(), platform::URLSessionTaskState::Completed);
    EXPECT_EQ(dataBytes, 0);  // no byte of the body went to the data task
    EXPECT_EQ(written, 10000);
    // The completion given to the data task now gets a file path, where a plain data task would
    // get the serialized body.
    EXPECT_EQ(std::any_cast<std::filesystem::path>(object), destination);
    std::ifstream file(destination, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, std::string(10000, 'r'));
    std::filesystem::remove(destination);
}

TEST_F(HXHTTPSessionManagerTest, CancellingInAnswerToTheResponseDeliversNoBody) {
    // Answers with a cancel while the body is still to come. The completion must then report the
    // cancellation, and the 10000 bytes the server has ready must not reach the data callback.
    manager->dataTaskDidReceiveResponse = [](platform::URLSession&, platform::URLSessionTask&, const HXResponsePtr&) {
        return platform::URLSessionResponseDisposition::Cancel;
    };
    std::atomic<int64_t> dataBytes{0};
    manager->dataTaskDidReceiveData = [&](platform::URLSession&, platform::URLSessionTask&, const platform::Bytes& data) {
        dataBytes += static_cast<int64_t>(data.size());
    };
    HXErrorPtr error;
    bool done = false;
    manager->dataTaskWithRequest(platform::URLRequest(server.url("/files/report.bin")),
                                 [&](const HXResponsePtr&, const std::any&, const HXErrorPtr& failure) {
                                     error = failure;
                                     done = true;
                                 })
        ->resume();
    ASSERT_TRUE(wait([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -999);
    EXPECT_EQ(dataBytes, 0);
}

TEST_F(HXHTTPSessionManagerTest, TheCacheCallbackDecidesWhatTheSessionCaches) {
    // One cache is shared by the whole process, so it is emptied before each case and once more at
    // the end, to keep the cases and other tests apart.
    auto& cache = platform::URLCache::shared();
    const auto url = server.url("/api/items");
    // A null answer stands for no callback being set. An empty kept means that nothing may be
    // found in the cache afterwards.
    struct Case {
        const char* name;
        std::function<std::optional<platform::CachedURLResponse>(const platform::CachedURLResponse&)> answer;
        std::optional<std::string> kept;
    };
    // Without a callback the response is cached as it came, an empty answer keeps it out, and a
    // changed answer is stored in place of the original.
    const Case cases[] = {
        {"no callback", nullptr, std::string("{\"items\":[1]}")},
        {"declines", [](const platform::CachedURLResponse&) { return std::optional<platform::CachedURLResponse>(); }, std::nullopt},
        {"changes",
         [](const platform::CachedURLResponse& offered) {
             auto changed = offered;
             changed.data = platform::bytesFromString("changed");
             return std::optional<platform::CachedURLResponse>(changed);
         },
         std::string("changed")},
    };
    for (const auto& c : cases) {
        cache.removeAllCachedResponses();
        std::atomic<int> offers{0};
        if (c.answer) {
            // Refers to this round's case and counter. The next round replaces the callback before
            // it sends a request.
            manager->dataTaskWillCacheResponse = [&](platform::URLSession&, platform::URLSessionTask&, const platform::CachedURLResponse& offered) {
                ++offers;
                EXPECT_EQ(platform::stringFromBytes(offered.data), "{\"items\":[1]}");
                return c.answer(offered);
            };
        } else {
            // The manager is the same in every round, so a callback from an earlier case has to be
            // removed explicitly.
            manager->dataTaskWillCacheResponse = nullptr;
        }
        bool done = false;
        manager->GET("items", std::nullopt, [&](const auto&, const std::any&) { done = true; }, [&](const auto&, const HXErrorPtr&) { done = true; });
        ASSERT_TRUE(wait([&] { return done; })) << c.name;
        // Looked up as soon as the completion is in, so the test also demands that the response is
        // stored before the completion is called.
        auto kept = cache.cachedResponseForURL(url);
        EXPECT_EQ(kept.has_value(), c.kept.has_value()) << c.name;
        if (kept && c.kept) {
            EXPECT_EQ(platform::stringFromBytes(kept->data), *c.kept) << c.name;
        }
        EXPECT_EQ(offers, c.answer ? 1 : 0) << c.name;
    }
    cache.removeAllCachedResponses();
}

// The end of a background session's events comes once, after the last completion of the tasks
// made before it. Both tasks are made before either is resumed, and the second is resumed only
// once the first has completed and the session has looked at its count (a turn of the delegate
// queue after that completion): the widest window a second start can leave. Tasks each made
// and resumed at once are no such pair: the first may end the events before the second exists.
TEST_F(HXHTTPSessionManagerTest, ABackgroundSessionReportsTheEndOfItsEventsAfterTheLastCompletion) {
    auto background = HXHTTPSessionManager::create(server.url("/api"), platform::URLSessionConfiguration::backgroundSessionConfiguration("bg.events"));
    // The session's callbacks run off the main thread, so the list they append to is locked.
    std::mutex orderMutex;
    std::vector<std::string> order;
    auto note = [&](const std::string& event) {
        std::lock_guard lock(orderMutex);
        order.push_back(event);
    };
    background->taskDidComplete = [&](platform::URLSession&, platform::URLSessionTask&, const std::optional<platform::Error>&) { note("complete"); };
    background->didFinishEventsForBackgroundURLSession = [&](platform::URLSession&) { note("finished"); };
    auto count = [&](const std::string& event) {
        std::lock_guard lock(orderMutex);
        return std::count(order.begin(), order.end(), event);
    };
    // Everything the delegate queue was given before has run once this comes back.
    auto delegateQueueTurns = [&] {
        auto turned = std::make_shared<std::atomic<bool>>(false);
        // Used as a marker: its handler has to queue behind what is already there. The flag is
        // shared and not a local reference, because a handler that comes after a timed-out wait
        // would otherwise write to a variable that is gone.
        background->session()->getTasksWithCompletionHandler([turned](auto, auto, auto) { *turned = true; });
        return wait([turned] { return turned->load(); });
    };
    std::atomic<int> done{0};
    const platform::URLRequest request(server.url("/api/items"));
    auto first = background->dataTaskWithRequest(request, [&](const auto&, const std::any&, const HXErrorPtr&) { ++done; });
    auto second = background->dataTaskWithRequest(request, [&](const auto&, const std::any&, const HXErrorPtr&) { ++done; });
    first->resume();
    ASSERT_TRUE(wait([&] { return count("complete") == 1; }));
    ASSERT_TRUE(delegateQueueTurns());
    EXPECT_EQ(count("finished"), 0) << "the end came while the second task was still owed";
    second->resume();
    // done is counted by the manager's completions and "finished" by the session's own callback,
    // so both must be awaited.
    ASSERT_TRUE(wait([&] { return done == 2 && count("finished") == 1; }));
    // One more turn of the queue, so that a second "finished" would be in the list before it is
    // compared.
    ASSERT_TRUE(delegateQueueTurns());
    {
        std::lock_guard lock(orderMutex);
        EXPECT_EQ(order, (std::vector<std::string>{"complete", "complete", "finished"}));
    }
    // New tasks owe the call again.
    background->GET("items", std::nullopt, [&](const auto&, const std::any&) { ++done; }, nullptr);
    ASSERT_TRUE(wait([&] { return count("finished") == 2; }));
    background->invalidateSessionCancelingTasks(true);

    // A session that is not a background session never reports it.
    std::atomic<int> finished{0};
    manager->didFinishEventsForBackgroundURLSession = [&](platform::URLSession&) { ++finished; };
    bool plainDone = false;
    std::atomic<bool> completed{false};
    manager->taskDidComplete = [&](platform::URLSession&, platform::URLSessionTask&, const std::optional<platform::Error>&) { completed = true; };
    manager->GET("items", std::nullopt, [&](const auto&, const std::any&) { plainDone = true; }, nullptr);
    // Both signs that the task is over are awaited first; only then do the extra 100 milliseconds
    // say anything about a call that does not come.
    ASSERT_TRUE(wait([&] { return plainDone && completed; }));
    platform::RunLoop::main()->runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(finished, 0);
}

// A task made on the session itself has no task delegate: its end reaches none of the
// manager's callbacks. A background session says when its last task's events are out.
TEST_F(HXHTTPSessionManagerTest, ATaskMadeOnTheSessionDirectlyGetsNoCompletionCallback) {
    auto background = HXHTTPSessionManager::create(server.url("/api"), platform::URLSessionConfiguration::backgroundSessionConfiguration("bg.raw"));
    std::atomic<int> completions{0};
    std::atomic<bool> finished{false};
    background->taskDidComplete = [&](platform::URLSession&, platform::URLSessionTask&, const std::optional<platform::Error>&) { ++completions; };
    background->didFinishEventsForBackgroundURLSession = [&](platform::URLSession&) { finished = true; };
    // Made without the manager, which therefore holds no completion for it. The test has to learn
    // of its end in another way, and the end of the background events serves as that signal.
    auto raw = background->session()->dataTaskWithRequest(platform::URLRequest(server.url("/api/items")));
    raw->resume();
    ASSERT_TRUE(wait([&] { return finished.load(); }));
    EXPECT_EQ(raw->state(), platform::URLSessionTaskState::Completed);
    // Checked after the session has declared its events finished, so a completion callback for
    // this task would have been counted by now.
    EXPECT_EQ(completions, 0);
    background->invalidateSessionCancelingTasks(true);
}

// Without a destination the completion gets the file where it was downloaded; the file
// was made readable by its owner only.
TEST_F(HXHTTPSessionManagerTest, DownloadsWithoutADestinationEndAtTheirTemporaryFile) {
    std::any object;
    bool done = false;
    manager->downloadTaskWithRequest(platform::URLRequest(server.url("/files/report.bin")), nullptr, nullptr,
                                     [&](const HXResponsePtr&, const std::any& result, const HXErrorPtr&) {
                                         object = result;
                                         done = true;
                                     })
        ->resume();
    ASSERT_TRUE(wait([&] { return done; }));
    // Casting through a pointer gives null for a wrong type and does not throw, so the next line
    // can report it as an ordinary failure.
    const auto* file = std::any_cast<std::filesystem::path>(&object);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), platform::Paths::tmp());
    EXPECT_EQ(file->filename().string().rfind("download-", 0), 0u);

    std::optional<std::filesystem::perms> mode;
    // Reset before the second download, or the wait for it would end at once with the first one's
    // value.
    done = false;
    manager->downloadTaskWithRequest(
                platform::URLRequest(server.url("/files/report.bin")), nullptr,
                [&](const std::filesystem::path& temporary, const HXResponsePtr&) {
                    // The mode is read inside the callback because the temporary file is certain
                    // to exist at that moment. Returning no path leaves the file where it is.
                    mode = std::filesystem::status(temporary).permissions();
                    return std::optional<std::filesystem::path>();
                },
                [&](const HXResponsePtr&, const std::any&, const HXErrorPtr&) { done = true; })
        ->resume();
    ASSERT_TRUE(wait([&] { return done; }));
    ASSERT_TRUE(mode);
    // Exactly read and write for the owner, which is mode 0600; a single bit for group or others
    // fails the comparison.
    EXPECT_EQ(*mode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The upload progress's total is the body's expected length, whatever form the body has.
TEST_F(HXHTTPSessionManagerTest, UploadProgressTakesItsTotalFromTheBody) {
    auto file = platform::Paths::tmp() / "upload-body.bin";
    std::ofstream(file, std::ios::binary) << std::string(3000, 'f');
    platform::URLRequest request(server.url("/api/upload"));
    request.httpMethod = "POST";
    platform::URLRequest declared = request;
    // A stream cannot tell its own length, so the header is the source for the total, here 700.
    // The request without that header gets -1, meaning unknown, even though its stream holds 10
    // bytes.
    declared.setValue("700", "Content-Length");
    declared.httpBodyStream = platform::ByteInputStream::withData(platform::Bytes(700, 's'));
    platform::URLRequest undeclared = request;
    undeclared.httpBodyStream = platform::ByteInputStream::withData(platform::Bytes(10, 's'));
    // make takes the address of the progress pointer, so the task-making method can put the new
    // progress into it.
    struct Case {
        const char* name;
        std::function<HXURLSessionManager::TaskPtr(std::shared_ptr<HXProgress>*)> make;
        int64_t total;
    };
    const Case cases[] = {
        {"bytes", [&](auto progress) { return manager->uploadTaskWithRequest(request, platform::Bytes(5000, 'b'), progress, nullptr); }, 5000},
        {"file", [&](auto progress) { return manager->uploadTaskWithRequest(request, file, progress, nullptr); }, 3000},
        {"stream with a length", [&](auto progress) { return manager->uploadTaskWithStreamedRequest(declared, progress, nullptr); }, 700},
        {"stream without", [&](auto progress) { return manager->uploadTaskWithStreamedRequest(undeclared, progress, nullptr); }, -1},
    };
    // The tasks are not resumed: the total has to be right as soon as the task is made, before a
    // byte is sent. Cancelling ends each task without an upload.
    for (const auto& c : cases) {
        std::shared_ptr<HXProgress> progress;
        auto task = c.make(&progress);
        ASSERT_TRUE(progress) << c.name;
        EXPECT_EQ(progress->totalUnitCount, c.total) << c.name;
        task->cancel();
    }
    std::filesystem::remove(file);
}

// Pausing the upload progress suspends its task; cancelling it cancels the task.
TEST_F(HXHTTPSessionManagerTest, UploadProgressPausesAndCancelsItsTask) {
    platform::URLRequest request(server.url("/api/held"));  // answered only when the test lets it go
    request.httpMethod = "POST";
    std::shared_ptr<HXProgress> progress;
    HXErrorPtr error;
    bool done = false;
    auto task = manager->uploadTaskWithRequest(request, platform::Bytes(100, 'b'), &progress,
                                               [&](const HXResponsePtr&, const std::any&, const HXErrorPtr& failure) {
                                                   error = failure;
                                                   done = true;
                                               });
    task->resume();
    EXPECT_EQ(task->state(), platform::URLSessionTaskState::Running);
    // Takes effect at once: the state is read straight afterwards, without turning the run loop.
    progress->pause();
    EXPECT_TRUE(progress->isPaused());
    EXPECT_EQ(task->state(), platform::URLSessionTaskState::Suspended);
    // The task is suspended at this point. Cancelling must still bring it to its completion, with
    // -999, without a resume in between.
    progress->cancel();
    ASSERT_TRUE(wait([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -999);
    EXPECT_EQ(task->state(), platform::URLSessionTaskState::Completed);
}

// A move to another file system copies and removes; a move that cannot be made keeps
// the source.
TEST(HXURLSessionManagerTaskDelegateTest, FilesMoveAcrossFileSystems) {
    // On Linux this is usually a file system in memory, apart from the one with the temporary
    // folder.
    const std::filesystem::path otherFileSystem = "/dev/shm";
    struct stat here {}, there {};
    // A rename works only within one device, so the copying path is reached only if the device
    // numbers differ. If they are equal, or a folder cannot be examined, the test is skipped and
    // not failed.
    if (stat(platform::Paths::tmp().c_str(), &here) != 0 || stat(otherFileSystem.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to move from";
    }
    // The process id keeps test runs at the same time from using the same file in this shared
    // folder.
    auto source = otherFileSystem / ("move-source-" + std::to_string(getpid()) + ".bin");
    auto destination = platform::Paths::tmp() / "moved-across.bin";
    std::filesystem::remove(destination);
    std::ofstream(source, std::ios::binary) << "payload";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "cannot write to " << otherFileSystem;

    // moveItem returns an error, so false here means that the move succeeded. The content must be
    // at the destination and the source must be gone.
    EXPECT_FALSE(HXURLSessionManagerTaskDelegate::moveItem(source, destination));
    EXPECT_FALSE(std::filesystem::exists(source));
    std::ifstream moved(destination, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(moved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "payload");

    std::ofstream(source, std::ios::binary) << "kept";
    // The target folder does not exist, so the copy cannot be made. The source may be removed only
    // after a complete copy, otherwise the data would be lost.
    EXPECT_TRUE(HXURLSessionManagerTaskDelegate::moveItem(source, platform::Paths::tmp() / "no-such-folder" / "x.bin"));
    EXPECT_TRUE(std::filesystem::exists(source));
    std::filesystem::remove(source);
    std::filesystem::remove(destination);
}
