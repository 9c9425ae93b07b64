// test-labels: threads
// The command queue over a scripted channel-0 link: one command at a time, the answer
// outcomes and their codes, refused and unframable commands, stopping, closing, late
// outcomes of stopped exchanges, argument clamps, and queuing from many threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/foundation/RunLoop.h"
#include "reader/bluetooth/RLogCtrl.h"
#include "reader/bluetooth/ReaderResultCode.h"
#include "reader/command/ReaderManager.h"
#include "support/Hex.h"
#include "support/ScriptedChannel.h"

using commandtest::hex;
using commandtest::hexOf;
using commandtest::ScriptedChannel;
using platform::Bytes;
using pos::ReaderManager;

namespace {

namespace ReaderResultCode = pos::ReaderResultCode;

// What a failed callback records: the code, a blank, the message.
std::string failure(int64_t code, const std::string& message) { return std::to_string(code) + " " + message; }

// What one command's callbacks saw.
const std::string kClosedEvent =
    std::to_string(pos::ReaderResultCode::kLinkLost) + " " + pos::ReaderResultCode::kLinkClosedMessage;
// Built from the result-code constants in the shape Outcome::failed() records, code, blank,
// message, so a whole recorded event can be compared with one string.
const std::string kStoppedEvent =
    std::to_string(pos::ReaderResultCode::kCancelled) + " " + pos::ReaderResultCode::kStoppedMessage;
const std::string kReleasedEvent =
    std::to_string(pos::ReaderResultCode::kLinkReleased) + " " + pos::ReaderResultCode::kLinkReleasedMessage;

// Its callbacks capture the Outcome by pointer, so it has to outlive every command they were
// handed to: a test must see the command ended before the Outcome leaves scope. Events may come
// from the link's thread or the main thread, hence the mutex and the atomics.
struct Outcome {
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> calls{0};
    // Tells about the latest call alone, since each add() overwrites it.
    std::atomic<bool> onMain{false};

    void add(const std::string& event) {
        // Has to be asked here, on the thread that runs the callback; the test body could not find
        // it out afterwards.
        onMain = platform::RunLoop::isMainThread();
        {
            std::lock_guard<std::mutex> guard(mutex);
            events.push_back(event);
        }
        // Raised last, after the event and the thread flag are stored. A waiter that sees calls ==
        // 1 can therefore read seen() and onMain at once.
        ++calls;
    }
    // Hands out a copy made under the lock, so a comparison cannot clash with an event that is
    // still being added.
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    // Records the delivered value and not merely the call, so an answer of false shows up as "no"
    // and fails a comparison with "yes".
    pos::YesBlock yes() {
        return [this](bool value) { add(value ? "yes" : "no"); };
    }
    pos::FailedBlock failed() {
        return [this](const std::string& code, const std::string& message) { add(code + " " + message); };
    }
};

// Tests address exchanges by their index on the link, counted from 0 in the order of sending.
// waitForExchanges(n) must therefore succeed before frame(n - 1) or answer(n - 1) is used.
class ReaderQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted link goes in first, so it is already in place when the manager is created.
        link = ScriptedChannel::install();
        reader = ReaderManager::create();
    }
    // Runs the main loop until the condition holds, for at most five seconds. The test body itself
    // is on the main thread, so work posted there proceeds only while the body lets the loop run.
    // The limit turns an outcome that never comes into a failed assertion instead of a hang.
    bool settle(const std::function<bool()>& done) {
        return platform::RunLoop::main()->runUntil(done, platform::seconds(5));
    }

    std::shared_ptr<ScriptedChannel> link;
    std::shared_ptr<ReaderManager> reader;
};

}  // namespace

TEST_F(ReaderQueueTest, CommandsAreSentOneAtATime) {
    Outcome first, second;
    reader->KLA_Buzzer(first.yes(), first.failed());
    reader->KLA_GetDeviceInfo([&](const pos::KLC_DeviceInfo&) { second.add("info"); }, second.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    // The condition never holds, so this is a plain 50 ms of running the loop. It gives a second
    // frame, sent too early, the time to appear before the exchanges are counted.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    EXPECT_EQ(link->exchanges().size(), 1u);
    EXPECT_EQ(hexOf(link->frame(0)),
              "FF0A000000000"
              "0");
    link->answer(0, hex("9000"));
    ASSERT_TRUE(link->waitForExchanges(2));
    EXPECT_EQ(hexOf(link->frame(1)), "FF000400000000");
    // Tag FF21, length 01, value 31, then the status 90 00; hex() accepts the blank between them.
    link->answer(1, hex("FF21013190 00"));
    ASSERT_TRUE(settle([&] { return second.calls == 1; }));
    EXPECT_EQ(first.seen(), std::vector<std::string>{"yes"});
    EXPECT_FALSE(first.onMain);  // answers come on the link's callback thread
    EXPECT_FALSE(reader->isCmdExecute());
}

TEST_F(ReaderQueueTest, CommandQueuedFromACallbackIsSentNext) {
    // The outer buzzer reports its failure here too, so a failure of either command would show
    // among inner's events.
    Outcome inner;
    // The callback runs while its own command is just being finished, so the manager has to accept
    // a new command from inside a callback. By then the battery query is already waiting, which
    // fixes the order checked below.
    reader->KLA_Buzzer([&](bool) { reader->KLA_EMVEnd(inner.yes(), inner.failed()); }, inner.failed());
    reader->KLA_QueryBattery([](int32_t) {}, [](const std::string&, const std::string&) {});
    ASSERT_TRUE(link->waitForExchanges(1));
    link->answer(0, hex("9000"));
    ASSERT_TRUE(link->waitForExchanges(2));
    // The battery query was queued first, so it goes before the step queued in the callback.
    EXPECT_EQ(hexOf(link->frame(1)),
              "FF0A020000000"
              "0");
    link->answer(1, hex("FF5401049000"));
    ASSERT_TRUE(link->waitForExchanges(3));
    EXPECT_EQ(hexOf(link->frame(2)), "FF811500000000");
    link->answer(2, hex("9000"));
    ASSERT_TRUE(settle([&] { return inner.calls == 1; }));
}

TEST_F(ReaderQueueTest, AnswerOutcomes) {
    // Each case plays one outcome on the exchange's callback and names the one event it must
    // cause. A status other than 90 00 puts the whole answer into the code, in lower-case hex
    // grouped by four bytes: 01020304056A82 becomes "<01020304 056a82>". Answers under two bytes
    // have no status to read and get codes of their own. An error from the link keeps the link's
    // message.
    const struct {
        const char* name;
        std::function<void(pos::CommunicationCallBack&)> outcome;
        std::string seen;
    } cases[] = {
        {"success", [](auto& cb) { cb.onReceive(hex("9000")); }, "yes"},
        {"paper out", [](auto& cb) { cb.onReceive(hex("8E31")); }, "<8e31> 报文错误返回，详见报文错误列表！"},
        {"status 90 01", [](auto& cb) { cb.onReceive(hex("9001")); }, "<9001> 报文错误返回，详见报文错误列表！"},
        {"status 6A 00", [](auto& cb) { cb.onReceive(hex("6A00")); }, "<6a00> 报文错误返回，详见报文错误列表！"},
        {"long failing answer", [](auto& cb) { cb.onReceive(hex("01020304056A82")); },
         "<01020304 056a82> 报文错误返回，详见报文错误列表！"},
        {"empty answer", [](auto& cb) { cb.onReceive({}); }, failure(ReaderResultCode::kEmptyAnswer, "返回数据为空")},
        {"one byte", [](auto& cb) { cb.onReceive(hex("90")); },
         failure(ReaderResultCode::kUnparsableAnswer, "解析指令错误")},
        {"time-out", [](auto& cb) { cb.onTimeout(); }, failure(ReaderResultCode::kAnswerTimeout, "从设备接收数据超时")},
        {"link error", [](auto& cb) { cb.onError(13, "cancel timeout."); },
         failure(ReaderResultCode::kCancelTimeout, "cancel timeout.")},
    };
    // Runs on through all cases, because the link keeps the exchanges of earlier ones; each case
    // adds exactly one.
    size_t exchange = 0;
    for (const auto& c : cases) {
        Outcome outcome;
        reader->KLA_Buzzer(outcome.yes(), outcome.failed());
        ASSERT_TRUE(link->waitForExchanges(exchange + 1)) << c.name;
        link->deliver(exchange++, c.outcome);
        // Waits for the idle manager as well as for the callback, so the next case starts with
        // nothing in flight. The Outcome is local to this pass, and its command has ended before
        // it goes.
        ASSERT_TRUE(settle([&] { return outcome.calls == 1 && !reader->isCmdExecute(); })) << c.name;
        EXPECT_EQ(outcome.seen(), std::vector<std::string>{c.seen}) << c.name;
    }
}

// A success answer whose result cannot reach the caller (no success callback, or one for
// another kind of result) fails the command instead of vanishing; the queue goes on.
TEST_F(ReaderQueueTest, AnAnswerWithoutAFittingSuccessCallbackFails) {
    // The first case has the right kind of callback but nothing in it to call; the others hold a
    // callable of a kind the command's result does not fit. Both must end in the same failure.
    const struct {
        const char* name;
        int32_t cmd;
        pos::SuccessCallback success;
    } cases[] = {
        {"missing yes callback", 11, pos::YesBlock{}},
        {"text callback for a yes command", 11, pos::TextBlock{[](const std::string&) {}}},
        {"battery callback for the card kind", 6, pos::BatteryCallback{[](int32_t) {}}},
        {"yes callback for the device info", 3, pos::YesBlock{[](bool) {}}},
    };
    size_t exchange = 0;
    for (const auto& c : cases) {
        Outcome outcome;
        // The KLA_ operations fix the type of their success callback, so a callback of the wrong
        // kind can only be queued through this call.
        reader->addCMDToList(c.cmd, std::nullopt, c.success, outcome.failed());
        ASSERT_TRUE(link->waitForExchanges(exchange + 1)) << c.name;
        // The status says success, so the failure expected below comes from the callback and not
        // from the reader's answer.
        link->answer(exchange++, hex("9000"));
        ASSERT_TRUE(settle([&] { return outcome.calls == 1 && !reader->isCmdExecute(); })) << c.name;
        EXPECT_EQ(outcome.seen(),
                  std::vector<std::string>{failure(ReaderResultCode::kUnparsableAnswer, "解析指令错误")})
            << c.name;
    }
    // After the four cases exchange is 4, so this buzzer is the fifth exchange, at index 4. It
    // shows that the failed deliveries left the queue working.
    Outcome next;
    reader->KLA_Buzzer(next.yes(), next.failed());
    ASSERT_TRUE(link->waitForExchanges(exchange + 1));
    link->answer(exchange, hex("9000"));
    ASSERT_TRUE(settle([&] { return next.calls == 1; }));
    EXPECT_EQ(next.seen(), std::vector<std::string>{"yes"});
}

TEST_F(ReaderQueueTest, RefusedFramesFailOnTheMainThreadAndTheQueueGoesOn) {
    // The refusal stays set, so the second command is refused as well. It can fail only if the
    // first failure moved the queue on, since no answer will arrive to do so.
    link->setRefusal(-2);
    Outcome first, second;
    reader->KLA_Buzzer(first.yes(), first.failed());
    reader->KLA_ConnectTest(second.yes(), second.failed());
    ASSERT_TRUE(settle([&] { return first.calls == 1 && second.calls == 1; }));
    EXPECT_EQ(first.seen(), std::vector<std::string>{failure(ReaderResultCode::kSendFailed, "数据发送失败")});
    EXPECT_EQ(second.seen(), std::vector<std::string>{failure(ReaderResultCode::kSendFailed, "数据发送失败")});
    // No exchange took place, so there is no link thread to call back on; the failure is reported
    // from the main loop.
    EXPECT_TRUE(first.onMain);
    EXPECT_FALSE(reader->isCmdExecute());
}

// A command whose body cannot be described by the two-byte length is never sent wrapped.
TEST_F(ReaderQueueTest, OversizedCommandFailsAsASendFailure) {
    Outcome mac, text, after;
    pos::KLC_CalculateMAC request;
    // Two bytes can state at most 65535. Cut to 16 bits, a length of 70000 would read 4464, and
    // the reader would take the rest of the data for something else.
    request.data = Bytes(70000, 0x5A);
    reader->KLA_CalculateMAC(
        request, [&](const auto&) { mac.add("mac"); }, mac.failed());
    // Far below 65535 in total and still refused: 300 does not fit a length of one byte, as the
    // text elements carry in the frames further down. Cut to a byte it would read 44.
    reader->KLA_ShowFormatText(std::string(300, 'A'), 0, 10, 1, text.yes(), text.failed());
    reader->KLA_Buzzer(after.yes(), after.failed());
    // The first exchange is already the buzzer's: the two commands before it left none. Commands
    // are handled in order, so both failures are recorded by now and need no wait of their own.
    ASSERT_TRUE(link->waitForExchanges(1));
    EXPECT_EQ(hexOf(link->frame(0)),
              "FF0A000000000"
              "0");
    EXPECT_EQ(mac.seen(), std::vector<std::string>{failure(ReaderResultCode::kSendFailed, "数据发送失败")});
    EXPECT_EQ(text.seen(), std::vector<std::string>{failure(ReaderResultCode::kSendFailed, "数据发送失败")});
    link->answer(0, hex("9000"));
    ASSERT_TRUE(settle([&] { return after.calls == 1; }));
}

// The outcome of a stopped exchange arrives after the next command was sent: it must not
// answer that command.
TEST_F(ReaderQueueTest, LateOutcomeOfAStoppedExchangeIsIgnored) {
    Outcome stopped, next;
    // Sent and then left unanswered, so that the stop finds an exchange in flight.
    reader->KLA_WaitingCard(
        50, 3, "000000000100", [&](int32_t) { stopped.add("card"); }, stopped.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    reader->KLA_StopAllCmds();
    // The stop also asks the link, once, to give up the exchange; that is why the link may still
    // report on it later.
    EXPECT_EQ(link->cancels(), 1);
    reader->KLA_GetDateTime([&](const pos::KLC_DateTime& clock) { next.add("clock " + clock.date.value_or("")); },
                            next.failed());
    ASSERT_TRUE(link->waitForExchanges(2));
    // Three late outcomes for exchange 0 while exchange 1 is in flight: the confirmed cancel, a
    // well-formed success answer and a time-out. If the manager credited an outcome to whatever
    // command is at the head, the first of them would end the clock query.
    link->deliver(0, [](auto& cb) { cb.onError(12, "cancel success."); });
    link->deliver(0, [](auto& cb) { cb.onReceive(hex("FF4E01019000")); });
    link->deliver(0, [](auto& cb) { cb.onTimeout(); });
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    EXPECT_EQ(next.calls, 0);
    // A command in flight keeps its place in the queue until it ends, so the count is still 1
    // here.
    EXPECT_EQ(reader->queuedCommandCount(), 1u);
    // Fourteen digits as text, followed by the status 90 00. The parser takes the first eight,
    // 20260102, as the date.
    Bytes clock = platform::bytesFromString("20260102030405");
    clock.insert(clock.end(), {0x90, 0x00});
    link->answer(1, clock);
    ASSERT_TRUE(settle([&] { return next.calls == 1; }));
    EXPECT_EQ(next.seen(), std::vector<std::string>{"clock 20260102"});
    // A single event: the confirmed cancel delivered later did not end the stopped command a
    // second time.
    EXPECT_EQ(stopped.seen(), std::vector<std::string>{kStoppedEvent});
}

// A link that finds the reader gone only on its send thread reports the refusal through the
// callback; the command fails as a refused frame does, and the queue goes on.
TEST_F(ReaderQueueTest, ARefusalReportedLaterFailsAsARefusedFrame) {
    Outcome refused, next;
    reader->KLA_Buzzer(refused.yes(), refused.failed());
    reader->KLA_Buzzer(next.yes(), next.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    // This code is translated: the caller gets kSendFailed with its own text, and the link's words
    // are dropped. The link error in AnswerOutcomes, by contrast, passes its message through.
    link->deliver(0, [](auto& cb) { cb.onError(ReaderResultCode::kNotConnected, "not connected"); });
    ASSERT_TRUE(settle([&] { return refused.calls == 1; }));
    EXPECT_EQ(refused.seen(), std::vector<std::string>{failure(ReaderResultCode::kSendFailed, "数据发送失败")});
    ASSERT_TRUE(link->waitForExchanges(2));
    link->answer(1, hex("9000"));
    ASSERT_TRUE(settle([&] { return next.calls == 1; }));
}

TEST_F(ReaderQueueTest, SecondOutcomeOfOneExchangeIsIgnored) {
    Outcome first, second;
    reader->KLA_Buzzer(first.yes(), first.failed());
    reader->KLA_Buzzer(second.yes(), second.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    // Both reports come through one callback in one delivery. The first ends the exchange and lets
    // the next buzzer move up, so a time-out matched against the head of the queue would end that
    // second, unanswered command.
    link->deliver(0, [](auto& cb) {
        cb.onReceive(hex("9000"));
        cb.onTimeout();  // a link that reports twice for one exchange
    });
    ASSERT_TRUE(link->waitForExchanges(2));
    // Leaves time for a misdirected time-out to surface before second.calls is checked.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    EXPECT_EQ(first.seen(), std::vector<std::string>{"yes"});
    EXPECT_EQ(second.calls, 0);
    link->answer(1, hex("9000"));
    ASSERT_TRUE(settle([&] { return second.calls == 1; }));
}

// A stop or the application's end ends every command it takes away, in flight or queued,
// once and before it returns, so no caller waits for an answer that cannot come; an answer
// the link still delivers is stale, and later commands run normally.
TEST_F(ReaderQueueTest, StopAndTheEndEndEveryCommandTheyDropOnce) {
    // One scenario for both ways of dropping commands; they differ in the event the callers see.
    // The second case also shows that the manager still works after closeAtEnd().
    const struct {
        const char* name;
        std::function<void(ReaderManager&)> drop;
        std::string event;
    } cases[] = {{"stop", [](ReaderManager& r) { r.KLA_StopAllCmds(); }, kStoppedEvent},
                 {"the application's end", [](ReaderManager& r) { r.closeAtEnd(); }, kReleasedEvent}};
    size_t exchange = 0;
    for (const auto& c : cases) {
        // The first of the three is in flight when the drop comes, the other two are still queued.
        Outcome dropped[3];
        for (auto& outcome : dropped) reader->KLA_Buzzer(outcome.yes(), outcome.failed());
        ASSERT_TRUE(link->waitForExchanges(exchange + 1)) << c.name;
        c.drop(*reader);
        // Checked straight after the drop without running the loop, so the callbacks must already
        // have been called when the drop returns.
        EXPECT_FALSE(reader->isCmdExecute()) << c.name;
        EXPECT_EQ(reader->queuedCommandCount(), 0u) << c.name;
        for (auto& outcome : dropped) EXPECT_EQ(outcome.seen(), std::vector<std::string>{c.event}) << c.name;
        // The exchange was dropped above, so this success has no command left to answer. It is
        // delivered before the next command is queued, which must not receive it.
        link->answer(exchange, hex("9000"));
        Outcome later;
        reader->KLA_ConnectTest(later.yes(), later.failed());
        ASSERT_TRUE(link->waitForExchanges(exchange + 2)) << c.name;
        link->answer(exchange + 1, hex("9000"));
        ASSERT_TRUE(settle([&] { return later.calls == 1; })) << c.name;
        EXPECT_EQ(later.seen(), std::vector<std::string>{"yes"}) << c.name;
        // Looked at again once the later command is done, by which time the stale answer would
        // have shown as a second call.
        for (auto& outcome : dropped) EXPECT_EQ(outcome.calls, 1) << c.name;
        // Two exchanges per case: the dropped head and the later command. The two queued buzzers
        // were never sent, so the second case starts at index 2.
        exchange += 2;
    }
}

// A dispatch scheduled before a stop, and one scheduled by the next command, send that
// command once.
TEST_F(ReaderQueueTest, TwoScheduledDispatchesSendTheHeadOnce) {
    Outcome dropped, kept;
    reader->KLA_Buzzer(dropped.yes(), dropped.failed());  // dispatch scheduled, not yet run
    // The loop has not run since the buzzer was queued, so the command goes while its dispatch
    // stays pending; that dispatch will find the next command at the head.
    reader->KLA_StopAllCmds();
    reader->KLA_ConnectTest(kept.yes(), kept.failed());  // schedules a second dispatch
    ASSERT_TRUE(link->waitForExchanges(1));
    // Lets both dispatches run. Had the second one ignored that the head is already in flight, a
    // second exchange would appear here.
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    ASSERT_EQ(link->exchanges().size(), 1u);
    // The connection test's frame. A buzzer frame, beginning FF0A, would mean the dropped command
    // was sent after all.
    EXPECT_EQ(hexOf(link->frame(0)), "FF000600000000");
    link->answer(0, hex("9000"));
    ASSERT_TRUE(settle([&] { return kept.calls == 1; }));
    EXPECT_EQ(dropped.seen(), std::vector<std::string>{kStoppedEvent});
}

TEST_F(ReaderQueueTest, DispatchAndAnswersWithAnEmptyQueue) {
    // Called directly, as a pending dispatch does when a stop has emptied the queue in the
    // meantime. It must not mark the manager as busy, or later commands would wait for an answer
    // to nothing.
    reader->cmdMessageListExecute();
    EXPECT_TRUE(link->exchanges().empty());
    EXPECT_FALSE(reader->isCmdExecute());
    // Outcomes given to the manager itself, not through an exchange's callback. With no command at
    // the head there is nobody to tell, and the manager must stay idle.
    reader->onReceive(hex("9000"));
    reader->onTimeout();
    reader->onError(8, "x");
    EXPECT_FALSE(reader->isCmdExecute());
}

// A close ends the command in flight with the lost-link code and the closed link's words; an
// answer the link still delivers for it is stale.
TEST_F(ReaderQueueTest, CloseEndsTheCommandInFlightOnce) {
    Outcome closed, next;
    reader->KLA_Buzzer(closed.yes(), closed.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    reader->KLA_CloseDevice();
    // Read without running the loop: the callback was called before the close returned.
    EXPECT_EQ(closed.seen(), std::vector<std::string>{kClosedEvent});
    link->answer(0, hex("9000"));
    reader->KLA_ConnectTest(next.yes(), next.failed());
    ASSERT_TRUE(link->waitForExchanges(2));
    link->answer(1, hex("9000"));
    ASSERT_TRUE(settle([&] { return next.calls == 1; }));
    // The same list as before, now that the stale answer and another command have gone by.
    EXPECT_EQ(closed.seen(), std::vector<std::string>{kClosedEvent});
}

// A link that reports a failure for the exchange in flight as it closes: each closed command,
// in flight or queued, hears of the close once, and the queue stays usable.
TEST_F(ReaderQueueTest, CloseEndsItsCommandsOnceWhateverTheLinkReportsWhileClosing) {
    // The link's own code and text must not reach the callers: both commands are expected to
    // report the closed-link event instead.
    link->setErrorOnClose(-3, "device closed.");
    Outcome dropped, waiting, next;
    reader->KLA_Buzzer(dropped.yes(), dropped.failed());
    reader->KLA_Buzzer(waiting.yes(), waiting.failed());
    ASSERT_TRUE(link->waitForExchanges(1));
    reader->KLA_CloseDevice();
    EXPECT_FALSE(reader->isCmdExecute());
    EXPECT_EQ(reader->queuedCommandCount(), 0u);
    reader->KLA_ConnectTest(next.yes(), next.failed());
    ASSERT_TRUE(link->waitForExchanges(2));
    // The second exchange belongs to the connection test, so the buzzer that was waiting at the
    // close was dropped without being sent.
    EXPECT_EQ(hexOf(link->frame(1)), "FF000600000000");
    link->answer(1, hex("9000"));
    ASSERT_TRUE(settle([&] { return next.calls == 1; }));
    EXPECT_EQ(dropped.seen(), std::vector<std::string>{kClosedEvent});
    EXPECT_EQ(waiting.seen(), std::vector<std::string>{kClosedEvent});
}

// A close while the failed callback of the command in flight runs, from that callback or from
// the main thread: the command ends once, by its own outcome; the close ends only the commands
// still queued behind it.
TEST_F(ReaderQueueTest, CloseDuringAnOutcomeCallbackEndsThatCommandOnce) {
    const struct {
        const char* name;
        bool fromTheCallback;
    } cases[] = {{"close from the callback", true}, {"close from the main thread", false}};
    // Has the same code as kClosedEvent, so the message alone tells whether the link's error or
    // the close ended the command.
    const std::string lost = failure(ReaderResultCode::kLinkLost, "lost");
    size_t exchange = 0;
    for (const auto& c : cases) {
        Outcome inFlight, queued;
        // Set on one thread and polled on the other, hence atomic. callbackEntered also tells the
        // callback's first call from a repeated one.
        std::atomic<bool> callbackEntered{false}, closed{false};
        reader->KLA_Buzzer(inFlight.yes(), [&](const std::string& code, const std::string& message) {
            // Only the first call closes or waits: a second one (the fault) is recorded at once.
            const bool first = !callbackEntered.exchange(true);
            // The close enters the manager again on the very thread that is delivering the
            // outcome. It must neither block nor end this command a second time.
            if (first && c.fromTheCallback) {
                reader->KLA_CloseDevice();
            } else if (first) {
                // Held open until the main thread's close has run.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                // The deadline lets the link thread finish even if the close does not return in
                // time, so the join below cannot wait without end.
                while (!closed && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Recorded after the close, so that calls reaching 1 also means the close has
            // returned.
            inFlight.add(code + " " + message);
        });
        reader->KLA_Buzzer(queued.yes(), queued.failed());
        ASSERT_TRUE(link->waitForExchanges(exchange + 1)) << c.name;
        // The outcome comes from a thread of its own because the callback may be held open; the
        // main thread must stay free to run the loop and to close. Until the join no ASSERT may be
        // used: it would return from the test and destroy a joinable thread, which ends the
        // process.
        std::thread linkThread(
            [&, at = exchange] { link->deliver(at, [](auto& cb) { cb.onError(ReaderResultCode::kLinkLost, "lost"); }); });
        if (!c.fromTheCallback) {
            const bool entered = settle([&] { return callbackEntered.load(); });
            if (entered) reader->KLA_CloseDevice();
            // Set whether or not the callback was entered, so that a late callback does not sit
            // out its five seconds before the join.
            closed = true;
            EXPECT_TRUE(entered) << c.name;
        }
        linkThread.join();
        ++exchange;
        // Asks for at least one call, not exactly one. A command ended twice then gets to the
        // comparison below, where both events are shown, instead of running into the time-out
        // here.
        ASSERT_TRUE(settle([&] { return inFlight.calls >= 1 && queued.calls >= 1 && !reader->isCmdExecute(); }))
            << c.name;
        platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
        EXPECT_EQ(inFlight.seen(), std::vector<std::string>{lost}) << c.name;
        EXPECT_EQ(queued.seen(), std::vector<std::string>{kClosedEvent}) << c.name;
        EXPECT_EQ(reader->queuedCommandCount(), 0u) << c.name;
        // One exchange per case, already counted above: the queued buzzer was ended by the close
        // and was not sent.
        EXPECT_EQ(link->exchanges().size(), exchange) << c.name;
    }
}

// Every exchange carries the answer time-out in force when its command is sent.
TEST_F(ReaderQueueTest, TheLinkIsHandedTheAnswerTimeOut) {
    // Both callbacks are empty. The command still has to finish on its answer, or the second one
    // would not be sent.
    reader->KLA_Buzzer({}, {});
    ASSERT_TRUE(link->waitForExchanges(1));
    // Changed while the first exchange is in flight. That one keeps its 70000 ms; the second is
    // sent later and takes 1500.
    reader->setSendTimeout(1500);
    reader->KLA_Buzzer({}, {});  // queued behind the first: sent after the change
    link->answer(0, hex("9000"));
    ASSERT_TRUE(link->waitForExchanges(2));
    EXPECT_EQ(link->exchanges()[0].timeoutMs, 70000);
    EXPECT_EQ(link->exchanges()[1].timeoutMs, 1500);
    link->answer(1, hex("9000"));
    ASSERT_TRUE(settle([&] { return !reader->isCmdExecute(); }));
}

// Bit 0 of the level is this layer's log, bit 1 the link library's; other levels change
// neither.
TEST_F(ReaderQueueTest, SwitchLogSetsBothLogsByTheirBits) {
    // The order matters, as ignored levels are checked against the state before them. Level 1
    // leaves the command log on and the link log off. Taken by its bits, 4 would then switch the
    // command log off and -1 the link log on; both must change nothing. The last step leaves both
    // logs off, which counts because the link library's switch is static and outlives the test.
    const struct {
        int32_t level;
        bool commandLog, linkLog;
    } steps[] = {
        {3, true, true},   {0, false, false}, {2, false, true}, {1, true, false},  {4, true, false},
        {-1, true, false}, {3, true, true},   {7, true, true},  {0, false, false},
    };
    for (const auto& step : steps) {
        reader->KLA_SwitchLog(step.level);
        EXPECT_EQ(reader->logFlag(), step.commandLog) << "level " << step.level;
        EXPECT_EQ(pos::RLogCtrl::isLogOn(), step.linkLog) << "level " << step.level;
    }
}

// The operations' clamps and byte cuts, seen in the frames they send.
TEST_F(ReaderQueueTest, ArgumentsAreClampedAsQueued) {
    // The blanks in the frames merely set elements apart. Card waits are kept within 10 to 60: 5
    // is sent as 0A and 61 as 3C, while the amount "1" is padded to twelve digits. Row and column
    // 0 become 01 01, row 7 and column 40 become 03 10, and a time-out of 300 becomes FF. The two
    // bytes after the header count the body: 0011 is 17, made up of elements of 4, 9 and 4 bytes.
    const struct {
        const char* name;
        std::function<void(ReaderManager&)> call;
        const char* frame;
    } cases[] = {
        {"card wait time-out 5", [](ReaderManager& r) { r.KLA_WaitingCard(5, 3, "1", {}, {}); },
         "FF010100 0011 FF06010A 9F0206000000000001 FF4E0103 00"},
        {"card wait time-out 61", [](ReaderManager& r) { r.KLA_WaitingCard(61, 3, "1", {}, {}); },
         "FF010100 0011 FF06013C 9F0206000000000001 FF4E0103 00"},
        {"row 0 column 0", [](ReaderManager& r) { r.KLA_ShowRowColText("A", 0, 0, 50, 1, {}, {}); },
         "FF050000 000E FF130301 0141 FF160132 FF170101 00"},
        {"row 7 column 40, time-out 300", [](ReaderManager& r) { r.KLA_ShowRowColText("A", 7, 40, 300, 1, {}, {}); },
         "FF050000 000E FF130303 1041 FF1601FF FF170101 00"},
        {"row 9 of a formatted row", [](ReaderManager& r) { r.KLA_ShowRowFormatText("A", 9, 1, 10, 0, {}, {}); },
         "FF050002 0011 FF15061B020301 0141 FF16010A FF170100 00"},
        {"offline PIN is not sent", [](ReaderManager& r) { r.KLA_EMVContinue(1, std::string("1234"), {}, {}); },
         "FF811300 0004 FF6F0101 00"},
        {"copies as one byte",
         [](ReaderManager& r) {
             // The copies take the single byte 02 in element FF11.
             r.KLA_printeMutilLine(2, {{0, 0, 0, 0, std::string("A")}}, {}, {});
         },
         "FF0B0300 0010 FF110102 FF1209 1B0400000000 000141 00"},
        {"own command", [](ReaderManager& r) { r.KLA_SELFDEFINE("FF000300", "0000", {}, {}); }, "FF000300 0000"},
    };
    size_t exchange = 0;
    for (const auto& c : cases) {
        c.call(*reader);
        ASSERT_TRUE(link->waitForExchanges(exchange + 1)) << c.name;
        // Both sides go through the same formatting, so the blanks in the table do not count.
        EXPECT_EQ(hexOf(link->frame(exchange)), hexOf(hex(c.frame))) << c.name;
        // A failing status ends the command without any result to parse. The callbacks are empty,
        // so the idle manager is the one sign of its end.
        link->answer(exchange++, hex("6A82"));
        ASSERT_TRUE(settle([&] { return !reader->isCmdExecute(); })) << c.name;
    }
}

// Commands 16 and 17 choose their parser by the cipher flag they were queued with.
TEST_F(ReaderQueueTest, TrackAndCardNumberParsersFollowTheCipherFlag) {
    // Each callback stores its result before it raises this, so once it reads 3 all three results
    // can be read.
    std::atomic<int> done{0};
    pos::KLC_TrackDataInfo plain, cipher;
    std::string pan;
    pos::KLC_TrackInfo request;
    reader->KLA_QueryTrackInfo(request,
                               [&](const pos::KLC_TrackDataInfo& t) {
                                   plain = t;
                                   ++done;
                               },
                               {});
    // The same request object is changed after the first query was queued. That query must still
    // be parsed as plain, so it depends on the flag as it was at the call.
    request.isCipher = true;
    reader->KLA_QueryTrackInfo(request,
                               [&](const pos::KLC_TrackDataInfo& t) {
                                   cipher = t;
                                   ++done;
                               },
                               {});
    reader->KLA_QueryPAN(false, 1, {}, 0,
                         [&](const std::string& text) {
                             pan = text;
                             ++done;
                         },
                         {});
    // One answer serves all three commands and holds an element for each parser: FF0C is read as
    // the text "61" for the plain track, FF24 as the hex "0102" for the cipher one, and FF03 as
    // the text "6" for the card number. A wrong parser would thus show in the value.
    link->answerAll(3, hex("FF0C0236 31 FF24020102 FF030136 9000"));
    ASSERT_TRUE(settle([&] { return done == 3; }));
    EXPECT_EQ(plain.track2, "61");
    EXPECT_FALSE(plain.isCipher);
    EXPECT_EQ(cipher.track2, "0102");
    EXPECT_TRUE(cipher.isCipher);
    EXPECT_EQ(pan, "6");
}

TEST_F(ReaderQueueTest, SelfDefinedCommandAnswersItsDataAndStatus) {
    std::string seen;
    reader->KLA_SELFDEFINE("FF000300", "", [&](const std::string& text) { seen = text; }, {});
    // The result is the whole answer in lower-case hex, status included, unlike the parsed
    // commands, which leave the status out.
    link->answerAll(1, hex("ABCD9000"));
    ASSERT_TRUE(settle([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "abcd9000");
}

TEST_F(ReaderQueueTest, DirectOperations) {
    EXPECT_EQ(reader->KLA_GetLibVersion(), "1.0.3.0703_1.9.3.0408");
    reader->KLA_SwitchLog(1);
    EXPECT_TRUE(reader->logFlag());
    // Level 4 is ignored, so the log stays on from the step before.
    reader->KLA_SwitchLog(4);
    EXPECT_TRUE(reader->logFlag());
    reader->KLA_SwitchLog(0);
    EXPECT_FALSE(reader->logFlag());
    // Before any open the audio-jack channel answers.
    EXPECT_FALSE(reader->KLA_IsConnected());
    link->setConnected(true);
    EXPECT_TRUE(reader->KLA_IsConnected());
    EXPECT_EQ(reader->sendTimeout(), 70000);
}

TEST_F(ReaderQueueTest, OpenOnChannelZeroAndAnUnknownChannel) {
    std::atomic<int> opened{0};
    // Starts as true, so the check below passes only if the callback really stored another
    // thread's result.
    std::atomic<bool> onMain{true};
    reader->KLA_OpenDevice(
        "AUDIOJACK", 0, 0,
        [&] {
            // Stored before the count goes up, because the test reads it as soon as opened is 1.
            onMain = platform::RunLoop::isMainThread();
            ++opened;
        },
        [](int32_t, const std::string&) {});
    ASSERT_TRUE(settle([&] { return opened == 1; }));
    EXPECT_FALSE(onMain);
    // Channel 2 is not known here; the open still succeeds and, as the last check shows, ends up
    // on channel 0.
    reader->KLA_OpenDevice(
        "X", 2, 0, [&] { ++opened; }, [](int32_t, const std::string&) {});
    ASSERT_TRUE(settle([&] { return opened == 2; }));
    EXPECT_EQ(reader->deviceChannel(), 0);
}

// Two opens under way at once: each answers through its own callbacks, exactly once.
TEST_F(ReaderQueueTest, OverlappingOpensKeepTheirOwnCallbacks) {
    // Holds two opens together and gives them the results 0 and -3, one success and one failure,
    // so that mixed-up callbacks can be told apart.
    link->overlapOpens(2, {0, -3});
    Outcome first, second;
    const auto open = [&](Outcome& outcome) {
        reader->KLA_OpenDevice(
            "AUDIOJACK", 0, 0, [&outcome] { outcome.add("opened"); },
            [&outcome](int32_t code, const std::string&) { outcome.add(std::to_string(code)); });
    };
    open(first);
    open(second);
    // Counts both together: if one open were answered twice and the other not at all, the sum
    // would still be 2, and the separate checks below would catch it.
    ASSERT_TRUE(settle([&] { return first.calls + second.calls == 2; }));
    platform::RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(100));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    auto seen = first.seen();
    const auto other = second.seen();
    seen.insert(seen.end(), other.begin(), other.end());
    // Which open gets which result is left open, so the events are merged and sorted; "-3" comes
    // before "opened".
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"-3", "opened"}));
}

// Open failures on the audio-jack channel carry the link's code with that channel's text.
TEST_F(ReaderQueueTest, AudioJackOpenFailureTexts) {
    // The codes -1 to -4 have texts of their own; anything else, below or above zero, shares the
    // unknown-error text while its number is still passed on.
    const struct {
        int32_t code;
        const char* text;
    } cases[] = {
        {-1, "初始化播放资源失败"}, {-2, "初始化录音资源失败"}, {-3, "通信失败"},  {-4, "未检测到可通信的设备"},
        {-5, "未知错误！"},         {-6, "未知错误！"},         {2, "未知错误！"},
    };
    for (const auto& c : cases) {
        link->setOpenResult(c.code);
        std::atomic<bool> answered{false};
        std::mutex mutex;
        int32_t code = 0;
        std::string text;
        reader->KLA_OpenDevice(
            "AUDIOJACK", 0, 0, [] { ADD_FAILURE() << "opened"; },
            [&](int32_t got, const std::string& t) {
                std::lock_guard<std::mutex> guard(mutex);
                code = got;
                text = t;
                answered = true;
            });
        ASSERT_TRUE(settle([&] { return answered.load(); })) << c.code;
        // The callback sets answered while it holds the lock. Taking the lock here waits until the
        // callback has let go of it, before the mutex is destroyed at the end of this pass.
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text) << c.code;
    }
}

TEST_F(ReaderQueueTest, DownloadOfAnUnknownReaderFailsWith105) {
    std::atomic<int> error{0};
    bool completed = false;
    reader->KLA_Download(
        "ABC", "/nonexistent", [&] { completed = true; }, [](uint32_t, uint32_t) {},
        [&](int32_t code) { error = code; });
    // Checked without running the loop: an unknown reader is reported before KLA_Download returns.
    EXPECT_EQ(error, ReaderResultCode::kDownloadUnknownReader);
    EXPECT_FALSE(completed);
}

// Many threads queue at once while answers arrive: every command is sent once, in turn,
// and answered once.
TEST_F(ReaderQueueTest, QueuingFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 10;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The callbacks refer to the counter in the test's frame, and a failed command does not
        // raise it. A single failure would leave it under 40 and let the final wait time out.
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                reader->KLA_Buzzer([&](bool) { ++answered; }, [](const std::string&, const std::string&) {});
        });
    }
    // Started before the joins, so that answers arrive while the threads may still be queuing.
    link->answerAll(kThreads * kEach);
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(settle([&] { return answered == kThreads * kEach; }));
    // Together with 40 answers this rules out a command sent twice, which would add an exchange.
    EXPECT_EQ(link->exchanges().size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_FALSE(reader->isCmdExecute());
}
