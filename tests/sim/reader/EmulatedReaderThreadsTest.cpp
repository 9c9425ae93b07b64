// test-labels: threads
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "sim/reader/EmulatedReader.h"
#include "sim/reader/ReaderGatt.h"
#include "support/RawPhone.h"

using namespace sim;
using namespace readertest;

namespace {

// A handler that answers from a worker thread, as a command layer waiting for a card would.
class WorkerHandler : public DataFrameHandler {
public:
    // A std::thread destroyed while joinable ends the process, so the workers are joined before
    // the vector goes.
    ~WorkerHandler() override { joinAll(); }

    // Returns at once and leaves the answer to a new thread. The body is copied, as the reference
    // may not outlast the call, and the shared pointer keeps the channel alive until the worker is
    // done.
    void handleData(const Bytes& body, const std::shared_ptr<AnswerChannel>& answer) override {
        std::lock_guard lock(mutex_);
        workers_.emplace_back([body, answer] {
            answer->sendProgress({0x01});
            answer->sendAnswer(body);
        });
    }

    // The list is swapped out under the lock and joined outside it, so handleData never waits for
    // a worker to finish. A second call finds an empty list and does nothing, which lets the test
    // call it before the destructor does.
    void joinAll() {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::thread> workers_;
};

TEST(EmulatedReaderThreadsTest, AnswersFromAnotherThreadWhileTheCentralRunsOnItsQueue) {
    auto radio = VirtualRadio::create();
    auto reader = EmulatedReader::create();
    auto handler = std::make_shared<WorkerHandler>();
    reader->setHandler(handler);
    radio->addPeripheral(reader);
    auto phone = RawPhone::create(radio, DispatchQueue::serial("phone-central"));
    ASSERT_TRUE(phone->waitPoweredOn());
    ASSERT_TRUE(phone->connect(reader->identifier()));
    ASSERT_TRUE(phone->enableModule());

    constexpr int kCommands = 8;
    for (int i = 0; i < kCommands; ++i) {
        Bytes body(40 + i, static_cast<uint8_t>(i));
        ASSERT_TRUE(phone->sendFrame({LinkFrame::kData, static_cast<uint16_t>(0x100 + i), body}));
        // Each command brings three frames: acknowledgement, progress and answer. The phone keeps
        // the earlier ones, so the total awaited after the third command is 9, and the last frame
        // is the newest answer.
        ASSERT_TRUE(phone->waitForFrames(3 * (i + 1), seconds(10)));
        auto frames = phone->frames();
        const LinkFrame& answer = frames.back();
        ASSERT_EQ(answer.type, LinkFrame::kData);
        EXPECT_EQ(answer.body, body);
        // Acknowledging each answer before the next command keeps the reader from repeating it. A
        // repeat would upset the count of three frames per command and the check for no resends.
        ASSERT_TRUE(phone->sendFrame({LinkFrame::kAck, static_cast<uint16_t>(answer.number + 1), {}}));
        (void)reader->linkStats();
        (void)reader->moduleStats();
    }
    EXPECT_TRUE(RawPhone::waitUntil([&] { return reader->linkStats().acksReceived == kCommands; }));
    EXPECT_EQ(reader->linkStats().resends, 0);
    EXPECT_EQ(reader->moduleStats().overruns, 0);
    phone->disconnect();
    EXPECT_TRUE(RawPhone::waitUntil([&] { return phone->disconnects() == 1; }));
    // Joined while the reader and the radio still exist, so no worker outlives what it answers
    // through.
    handler->joinAll();
}

}  // namespace
