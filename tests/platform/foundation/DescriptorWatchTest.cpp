// test-labels: threads
#include "platform/foundation/DescriptorWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/foundation/Condition.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "tests/platform/foundation/support/LoopThread.h"
#include "tests/platform/foundation/support/RecordingWaiter.h"

using namespace platform;
using loop_test::LoopThread;
using loop_test::RecordingWaiter;

namespace {

// A non-blocking pipe: the test writes, the watched end reads.
class Pipe {
public:
    Pipe() {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read_ = fds[0];
            write_ = fds[1];
        }
    }
    ~Pipe() {
        if (read_ >= 0) ::close(read_);
        if (write_ >= 0) ::close(write_);
    }
    int readEnd() const { return read_; }
    void put(char c) const { ASSERT_EQ(::write(write_, &c, 1), 1); }
    // Reads what is there; the count read.
    int drain() const {
        char buffer[64];
        int total = 0;
        for (ssize_t n; (n = ::read(read_, buffer, sizeof buffer)) > 0;) total += static_cast<int>(n);
        return total;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

// Counts the calls of a watch on a pipe's read end, reading the pipe empty each time, and
// notes whether they ran on the expected thread.
struct Reader {
    Reader(const Pipe& watched, std::thread::id loopThread) : pipe(watched), expectedThread(loopThread) {}

    const Pipe& pipe;
    const std::thread::id expectedThread;
    std::atomic<int> calls{0};
    std::atomic<int> bytes{0};
    std::atomic<bool> offThread{false};
    Semaphore called;

    DescriptorWatch::Block block() {
        return [this](short seen) {
            if (std::this_thread::get_id() != expectedThread) offThread = true;
            if (seen & POLLIN) bytes += pipe.drain();
            ++calls;
            called.signal();
        };
    }
};

std::thread::id threadOf(LoopThread& loopThread) {
    std::thread::id id;
    Semaphore seen;
    loopThread.loop()->post([&] {
        id = std::this_thread::get_id();
        seen.signal();
    });
    seen.wait();
    return id;
}

// A loop on a thread of its own, a pipe, and what its watch saw.
class DescriptorWatchTest : public ::testing::Test {
protected:
    std::shared_ptr<DescriptorWatch> watch(short events) {
        return loopThread.loop()->watchDescriptor(pipe.readEnd(), events, reader.block());
    }

    LoopThread loopThread;
    Pipe pipe;
    Reader reader{pipe, threadOf(loopThread)};
};

// The loop sleeps in poll: a byte on the pipe wakes it, and the block runs on its thread
// with the readiness seen, once per readiness, not before and not after the watch ends.
TEST_F(DescriptorWatchTest, ReadinessRunsTheBlockOnTheLoopsThreadUntilCancelled) {
    auto watched = watch(POLLIN);
    ASSERT_TRUE(watched);
    loopThread.drain();
    EXPECT_EQ(reader.calls.load(), 0);  // nothing to read yet

    for (int i = 1; i <= 3; ++i) {
        pipe.put('x');
        ASSERT_TRUE(reader.called.waitFor(seconds(10))) << "byte " << i;
        EXPECT_EQ(reader.bytes.load(), i);
    }
    EXPECT_FALSE(reader.offThread.load());

    watched->cancel();
    const int callsBefore = reader.calls.load();
    pipe.put('y');
    loopThread.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    loopThread.drain();
    EXPECT_EQ(reader.calls.load(), callsBefore);
    EXPECT_EQ(pipe.drain(), 1);  // the byte stayed for whoever reads next
}

// A descriptor watched for no events is left alone even while it is ready, until the
// events are asked for again.
TEST_F(DescriptorWatchTest, NoEventsWatchedMeansNoCallsUntilSetAgain) {
    auto watched = watch(0);
    ASSERT_TRUE(watched);
    pipe.put('x');
    loopThread.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reader.calls.load(), 0);
    watched->setEvents(POLLIN);
    ASSERT_TRUE(reader.called.waitFor(seconds(10)));
    EXPECT_EQ(reader.bytes.load(), 1);
}

// A thread that sleeps in a waiter (a window's event queue) cannot poll the descriptors
// itself; a byte on the pipe must still wake it and run the block on it.
TEST_F(DescriptorWatchTest, ALoopAsleepInAWaiterIsWokenForItsDescriptors) {
    auto waiter = std::make_shared<RecordingWaiter>();
    loopThread.setWaiterFromItsThread(waiter);
    ASSERT_TRUE(waiter->entered.waitFor(seconds(10)));
    auto watched = watch(POLLIN);
    ASSERT_TRUE(watched);
    for (int i = 1; i <= 3; ++i) {
        pipe.put('x');
        ASSERT_TRUE(reader.called.waitFor(seconds(10))) << "byte " << i;
    }
    EXPECT_EQ(reader.bytes.load(), 3);
    EXPECT_FALSE(reader.offThread.load());
    watched->cancel();
    loopThread.loop()->setWaiter(nullptr);
}

// Work that keeps posting more never lets the loop sleep; the watched descriptors are
// still polled while it goes on.
TEST_F(DescriptorWatchTest, ALoopKeptBusyStillServesItsDescriptors) {
    auto watched = watch(POLLIN);
    ASSERT_TRUE(watched);
    std::atomic<bool> busy{true};
    // Each step posts the next one: the chain has ended only once a step has seen the work
    // stopped (a step that read it still going may post its successor after any drain).
    platform::Semaphore chainEnded;
    std::function<void()> step = [&] {
        if (busy) {
            loopThread.loop()->post(step);
        } else {
            chainEnded.signal();
        }
    };
    loopThread.loop()->post(step);
    pipe.put('x');
    const bool served = reader.called.waitFor(seconds(10));
    busy = false;
    chainEnded.wait();
    EXPECT_TRUE(served);
}

TEST_F(DescriptorWatchTest, TheLoopOfAFinishedThreadWatchesNothing) {
    std::shared_ptr<RunLoop> orphan;
    Thread worker("short.lived", [&] { orphan = RunLoop::current(); });
    worker.join();
    EXPECT_FALSE(orphan->watchDescriptor(pipe.readEnd(), POLLIN, [](short) {}));
}

}  // namespace
