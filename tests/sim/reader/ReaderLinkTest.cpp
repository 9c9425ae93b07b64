/*
 * Checks the numbering, acknowledgement, resend and fault behaviour of the reader's link against a
 * simulated phone. phone() feeds an encoded frame to the link, the handler answers through its
 * channel, and the pieces the link sends are kept with the time they left. sent() puts those
 * pieces back together into type letters and fills frames for closer checks. Time stands still
 * unless advance() moves it, and timers run inside that call, so a resend appears exactly when a
 * test reaches it.
 */
#include <gtest/gtest.h>

#include <map>

#include "sim/reader/EchoHandler.h"
#include "sim/reader/LinkFrameAssembler.h"
#include "sim/reader/ReaderLink.h"

using namespace sim;
using platform::Bytes;
using platform::Duration;
using platform::milliseconds;
using platform::TimePoint;

namespace {

// The reader's link alone, over a transport whose clock and timers the test drives.
class ReaderLinkTest : public ::testing::Test {
protected:
    void SetUp() override { start(std::make_shared<EchoHandler>()); }

    void start(std::shared_ptr<DataFrameHandler> handler) {
        ReaderLink::Config config;
        config.firstFrameNumber = 0x0100;
        config.ackTimeout = milliseconds(1000);
        config.resends = 2;
        ReaderLink::Transport transport;
        transport.sendPiece = [this](const Bytes& piece) { pieces.push_back({now, piece}); };
        transport.pieceSize = [] { return size_t{20}; };
        transport.after = [this](Duration delay, std::function<void()> work) {
            timers.emplace(now + delay, std::move(work));
        };
        transport.now = [this] { return now; };
        link = std::make_shared<ReaderLink>(transport, config);
        // echo is null when the handler is not an EchoHandler, as with LateHandler below; a test
        // that passes such a handler must not use it.
        echo = std::dynamic_pointer_cast<EchoHandler>(handler);
        link->setHandler(handler);
    }

    // Runs due timers in time order, including those that the work itself adds within the span.
    // now takes the time of the timer being run, and max() keeps it from going back for one
    // already overdue. A span of zero still runs what is due now.
    void advance(Duration span) {
        TimePoint end = now + span;
        while (!timers.empty() && timers.begin()->first <= end) {
            now = std::max(now, timers.begin()->first);
            auto work = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            work();
        }
        now = end;
    }

    void phone(uint8_t type, uint16_t number, const Bytes& body = {}) {
        link->receivePiece(LinkFrame{type, number, body}.encode());
        advance(Duration::zero());
    }

    // The reader's frames so far as type letters, '!' for one that fails its check.
    std::string sent() {
        // Reads the pieces from the first one on every call, so the letters are cumulative while
        // frames gains another full copy each time. Indices into frames hold for the first call,
        // or after a clear().
        LinkFrameAssembler assembler(platform::seconds(100));
        std::string types;
        for (const auto& [at, piece] : pieces) {
            for (const auto& raw : assembler.add(piece, at)) {
                auto frame = LinkFrame::decode(raw);
                types.push_back(frame ? static_cast<char>(frame->type) : '!');
                // A frame that fails its check leaves a letter but no entry, so from there on the
                // two are out of step: in "A!D" the D is frames[1].
                if (frame) frames.push_back(*frame);
            }
        }
        return types;
    }

    TimePoint now{};
    std::multimap<TimePoint, std::function<void()>> timers;
    std::vector<std::pair<TimePoint, Bytes>> pieces;
    std::vector<LinkFrame> frames;
    std::shared_ptr<ReaderLink> link;
    std::shared_ptr<EchoHandler> echo;
};

TEST_F(ReaderLinkTest, AcknowledgesAndAnswersInItsOwnNumbering) {
    phone(LinkFrame::kData, 0x2000, {0xAB, 0xCD});
    ASSERT_EQ(sent(), "AD");
    // An acknowledgement carries the number of the frame it confirms plus one, while the reader's
    // own frames count up from firstFrameNumber.
    EXPECT_EQ(frames[0].number, 0x2001);
    EXPECT_EQ(frames[1].number, 0x0100);
    EXPECT_EQ(frames[1].body, (Bytes{0xAB, 0xCD}));
    phone(LinkFrame::kAck, 0x0101);
    advance(milliseconds(5000));
    EXPECT_EQ(sent(), "AD");  // acknowledged: no resend

    phone(LinkFrame::kData, 0x2001, {0x01});
    // The two calls above already stored four frames; without the clear, frames[3] would be the
    // first answer, 0x0100.
    frames.clear();
    ASSERT_EQ(sent(), "ADAD");
    EXPECT_EQ(frames[3].number, 0x0101);
    EXPECT_EQ(link->stats().acksReceived, 1);
}

TEST_F(ReaderLinkTest, ResendsAnUnacknowledgedAnswerThenGivesUp) {
    phone(LinkFrame::kData, 7, {0x01});
    advance(milliseconds(999));
    EXPECT_EQ(sent(), "AD");
    advance(milliseconds(1));
    EXPECT_EQ(sent(), "ADD");
    phone(LinkFrame::kNak, 0x0101);  // a negative acknowledgement resends at once
    EXPECT_EQ(sent(), "ADDD");
    // The timeout at 1000 ms and the negative acknowledgement used up both resends, so nothing
    // more follows and the answer counts as unacknowledged.
    advance(milliseconds(10000));
    EXPECT_EQ(sent(), "ADDD");
    auto stats = link->stats();
    EXPECT_EQ(stats.resends, 2);
    EXPECT_EQ(stats.unacknowledged, 1);
    // An acknowledgement with the wrong number does not stop the resends.
    phone(LinkFrame::kData, 8, {0x02});
    // 0x0101 confirms answer 0x0100; the answer now waiting is 0x0101 itself and needs 0x0102.
    phone(LinkFrame::kAck, 0x0101);
    advance(milliseconds(1000));
    EXPECT_EQ(sent(), "ADDDADD");
}

TEST_F(ReaderLinkTest, ARepeatedDataFrameIsAcknowledgedAgainButHandledOnce) {
    phone(LinkFrame::kData, 0xFFFF, {0x01});
    phone(LinkFrame::kData, 0xFFFF, {0x01});
    ASSERT_EQ(sent(), "ADA");
    EXPECT_EQ(frames[2].number, 0x0000);  // numbers wrap
    EXPECT_EQ(echo->commands(), 1);
    EXPECT_EQ(link->stats().repeats, 1);
}

TEST_F(ReaderLinkTest, RefusesAnUnsoundFrameWithANegativeAcknowledgement) {
    Bytes bad = LinkFrame{LinkFrame::kData, 0x0042, {1, 2, 3}}.encode();
    bad[bad.size() - 2] ^= 0x01;
    link->receivePiece(bad);
    advance(Duration::zero());
    ASSERT_EQ(sent(), "N");
    EXPECT_EQ(frames[0].number, 0x0043);
    EXPECT_EQ(echo->commands(), 0);
    EXPECT_EQ(link->stats().badFrames, 1);
}

TEST_F(ReaderLinkTest, CancelIsConfirmedAndSilencesTheCancelledAnswer) {
    // A handler that keeps the channel and answers only when told.
    struct LateHandler : DataFrameHandler {
        std::shared_ptr<AnswerChannel> channel;
        int cancels = 0;
        void handleData(const Bytes&, const std::shared_ptr<AnswerChannel>& answer) override { channel = answer; }
        void handleCancel() override { ++cancels; }
    };
    auto late = std::make_shared<LateHandler>();
    start(late);
    phone(LinkFrame::kData, 10, {0x01});
    phone(LinkFrame::kCancel, 11);
    // Both come after the cancel and must not reach the phone; waiting 5000 ms, well past the
    // acknowledgement timeout, also rules out a late resend.
    late->channel->sendAnswer({0x99});
    late->channel->sendProgress({0x98});
    advance(milliseconds(5000));
    ASSERT_EQ(sent(), "AC");
    EXPECT_EQ(frames[1].number, 12);
    EXPECT_EQ(late->cancels, 1);
}

TEST_F(ReaderLinkTest, SendsProgressBeforeTheAnswer) {
    start(std::make_shared<EchoHandler>(2));
    phone(LinkFrame::kData, 1, {0x05});
    ASSERT_EQ(sent(), "AMMD");
    EXPECT_EQ(frames[1].number, 0x0100);
    EXPECT_EQ(frames[2].number, 0x0101);
    EXPECT_EQ(frames[3].number, 0x0102);
}

TEST_F(ReaderLinkTest, EachFaultShowsInWhatThePhoneReceives) {
    struct Case {
        LinkFault fault;
        const char* first;        // right after the command
        const char* afterResend;  // after the phone resends the command once
        int handled;
    };
    // The second string includes the first. With NegativeAck the first command is refused and not
    // handled, giving N, and the resend then gets A and D. In the other cases the command was
    // handled at once, so the resend, having the same number, brings just one more A.
    const Case cases[] = {
        {LinkFault::DropAck, "D", "DA", 1},
        {LinkFault::NegativeAck, "N", "NAD", 1},
        {LinkFault::CorruptAck, "!D", "!DA", 1},
        {LinkFault::CorruptAnswer, "A!", "A!A", 1},
        {LinkFault::AnswerBeforeAck, "DA", "DAA", 1},
        {LinkFault::AckWithAnswer, "AD", "ADA", 1},
        {LinkFault::DuplicateAnswer, "ADD", "ADDA", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        // sent() would otherwise show the earlier cases too. Timers of the earlier links remain,
        // but the clock does not move in this loop, so their 1000 ms never pass.
        pieces.clear();
        start(std::make_shared<EchoHandler>());
        link->addFault(c.fault);
        phone(LinkFrame::kData, 0x0300, {0x01, 0x02});
        EXPECT_EQ(sent(), c.first);
        phone(LinkFrame::kData, 0x0300, {0x01, 0x02});
        EXPECT_EQ(sent(), c.afterResend);
        EXPECT_EQ(echo->commands(), c.handled);
    }
}

TEST_F(ReaderLinkTest, AckWithAnswerSharesOneNotification) {
    link->addFault(LinkFault::AckWithAnswer);
    phone(LinkFrame::kData, 1, {0x01});
    ASSERT_EQ(pieces.size(), 1u);  // 8 + 9 bytes fit one 20-byte piece
    EXPECT_EQ(pieces[0].second[1], LinkFrame::kAck);
    EXPECT_EQ(pieces[0].second[9], LinkFrame::kData);
}

TEST_F(ReaderLinkTest, CorruptAnswerIsFollowedByASoundResend) {
    link->addFault(LinkFault::CorruptAnswer);
    phone(LinkFrame::kData, 1, {0x01});
    advance(milliseconds(1000));
    ASSERT_EQ(sent(), "A!D");
    EXPECT_EQ(frames[1].number, 0x0100);
}

TEST_F(ReaderLinkTest, PauseInsideAnswerHoldsTheRestOfTheFrame) {
    link->addFault(LinkFault::PauseInsideAnswer, milliseconds(700));
    // 8 + 30 bytes do not fit one 20-byte piece, which gives the pause a place inside the frame.
    phone(LinkFrame::kData, 1, Bytes(30, 0x07));
    phone(LinkFrame::kData, 2, {0x08});  // what follows waits behind the pause
    EXPECT_EQ(sent(), "A");
    advance(milliseconds(699));
    EXPECT_EQ(sent(), "A");
    advance(milliseconds(1));
    EXPECT_EQ(sent(), "ADAD");
}

TEST_F(ReaderLinkTest, ResetDropsPartialFramesAndPendingAnswers) {
    struct Counting : EchoHandler {
        int disconnects = 0;
        void handleDisconnect() override { ++disconnects; }
    };
    auto counting = std::make_shared<Counting>();
    start(counting);
    phone(LinkFrame::kData, 1, {0x01});
    Bytes half = LinkFrame{LinkFrame::kData, 2, Bytes(10, 0x05)}.encode();
    link->receivePiece(Bytes(half.begin(), half.begin() + 7));
    link->reset();
    advance(milliseconds(5000));
    EXPECT_EQ(sent(), "AD");  // no resend after the reset
    // If reset() had kept the first 7 of the 18 bytes, these 11 would complete frame 2 and add
    // another AD.
    link->receivePiece(Bytes(half.begin() + 7, half.end()));
    phone(LinkFrame::kData, 1, {0x01});  // the same number is new after a reset
    EXPECT_EQ(sent(), "ADAD");
    EXPECT_EQ(counting->disconnects, 1);
}

}  // namespace
