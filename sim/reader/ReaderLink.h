#pragma once
// The reader's side of the link frames: reassembles the phone's frames from the written
// pieces, refuses unsound ones with 'N', acknowledges data frames ('A', number + 1) and
// hands each new body to the data-frame handler, answers a cancel with 'C', and sends the
// handler's progress ('M') and answers ('D', in its own numbering, resent until the phone
// acknowledges them). Runs on one thread (the radio's); stats and faults are thread-safe.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Clock.h"
#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/LinkFault.h"
#include "sim/reader/LinkFrame.h"
#include "sim/reader/LinkFrameAssembler.h"

namespace sim {

class ReaderLink : public std::enable_shared_from_this<ReaderLink> {
public:
    struct Config {
        uint16_t firstFrameNumber = 0x5A00;
        platform::Duration ackTimeout = platform::seconds(1.5);  // wait for the phone's 'A' to an answer
        int resends = 2;
        platform::Duration pieceGap = platform::milliseconds(500);  // a partial frame older than this is dropped
    };

    struct Stats {
        int frames = 0;          // complete frames received
        int badFrames = 0;       // refused by the check byte or a length
        int dataFrames = 0;
        int repeats = 0;         // data frames already handled (acknowledged again only)
        int cancels = 0;
        int acksSent = 0;
        int naksSent = 0;
        int answersSent = 0;
        int progressSent = 0;
        int resends = 0;
        int acksReceived = 0;
        int naksReceived = 0;
        int unacknowledged = 0;  // answers given up after the last resend
        int unknown = 0;
    };

    struct Transport {
        std::function<void(const platform::Bytes&)> sendPiece;  // one notification
        std::function<size_t()> pieceSize;                     // bytes per notification
        std::function<void(platform::Duration, std::function<void()>)> after;
        std::function<platform::TimePoint()> now;
    };

    ReaderLink(Transport transport, Config config);

    void setHandler(std::shared_ptr<DataFrameHandler> handler);
    void addFault(LinkFault fault, platform::Duration pause = platform::Duration::zero());
    Stats stats() const;

    // One piece written by the phone on the send characteristic.
    void receivePiece(const platform::Bytes& piece);
    // The connection ended: partial frames, pending answers and held acknowledgements go.
    void reset();

    // From the answer channels (posted to the link's thread).
    void answer(uint64_t exchange, const platform::Bytes& body);
    void progress(uint64_t exchange, const platform::Bytes& body);

private:
    struct Segment {
        platform::Bytes bytes;
        platform::Duration pauseBefore = platform::Duration::zero();
    };
    struct Outstanding {
        LinkFrame frame;
        int resendsLeft = 0;
    };
    enum class HeldAckMode { Before, Together };
    struct HeldAck {
        uint16_t number = 0;
        HeldAckMode mode = HeldAckMode::Before;
    };
    struct HandlerCall {
        std::shared_ptr<DataFrameHandler> handler;
        platform::Bytes body;
        std::shared_ptr<AnswerChannel> channel;
        bool cancel = false;
    };

    std::optional<HandlerCall> handleFrame(const platform::Bytes& raw);
    std::optional<HandlerCall> handleData(const LinkFrame& frame);
    std::optional<HandlerCall> handleCancel(const LinkFrame& frame);
    void handleAck(const LinkFrame& frame);
    bool takeFault(LinkFault fault, platform::Duration* pause = nullptr);
    platform::Bytes frameBytes(uint8_t type, uint16_t number, const platform::Bytes& body = {}) const;
    static platform::Bytes corrupted(platform::Bytes frame);
    void sendAck(uint16_t number);
    void queue(Segment segment);
    void pump();
    void armResend();
    void resendTimeout(uint64_t generation);
    void retransmit();

    Transport transport_;
    Config config_;
    mutable std::mutex mutex_;
    Stats stats_;
    std::vector<std::pair<LinkFault, platform::Duration>> faults_;
    std::shared_ptr<DataFrameHandler> handler_;
    LinkFrameAssembler assembler_;
    uint16_t nextNumber_;
    std::optional<uint16_t> lastData_;
    std::optional<uint16_t> lastAnswer_;
    uint64_t exchangeCounter_ = 0;
    uint64_t currentExchange_ = 0;
    std::optional<Outstanding> outstanding_;
    std::optional<HeldAck> heldAck_;
    uint64_t resendGeneration_ = 0;
    std::deque<Segment> out_;
    bool paused_ = false;
    uint64_t pumpGeneration_ = 0;
};

}  // namespace sim
