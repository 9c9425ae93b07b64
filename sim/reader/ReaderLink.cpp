/*
 * Runs the reader's end of a numbered, acknowledged frame link. receivePiece puts incoming pieces
 * together into frames, acknowledges or refuses them under the mutex, and calls the handler once
 * the mutex is free. The handler replies through a LinkExchange, whose posted tasks reach progress
 * or answer; an answer is then resent until it is acknowledged or its resends run out. Outgoing
 * bytes pass through queue and pump, which keep their order. Scripted faults bend single steps of
 * this path, and generation counters disarm timers that are out of date.
 */
#include "sim/reader/ReaderLink.h"

#include <algorithm>

#include "platform/foundation/Timeout.h"

namespace sim {

using platform::Bytes;
using platform::Duration;

namespace {

// One command's answer channel: posts to the link's thread, and is ignored once the link
// has gone or the command was cancelled.
class LinkExchange : public AnswerChannel {
public:
    using Poster = std::function<void(Duration, std::function<void()>)>;

    LinkExchange(std::weak_ptr<ReaderLink> link, uint64_t id, Poster post)
        : link_(std::move(link)), id_(id), post_(std::move(post)) {}

    void sendProgress(const Bytes& body) override {
        // The task holds its own copy of the body and a weak link, so it may outlive the caller's
        // buffer and does not keep the link alive.
        post_(Duration::zero(), [link = link_, id = id_, body] {
            if (auto self = link.lock()) self->progress(id, body);
        });
    }

    void sendAnswer(const Bytes& body) override {
        post_(Duration::zero(), [link = link_, id = id_, body] {
            if (auto self = link.lock()) self->answer(id, body);
        });
    }

private:
    std::weak_ptr<ReaderLink> link_;
    uint64_t id_;
    Poster post_;
};

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

ReaderLink::ReaderLink(Transport transport, Config config)
    : transport_(std::move(transport)),
      config_(config),
      assembler_(config.pieceGap),
      nextNumber_(config.firstFrameNumber) {
    if (!transport_.now) transport_.now = [] { return platform::Clock::now(); };
}

void ReaderLink::setHandler(std::shared_ptr<DataFrameHandler> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void ReaderLink::addFault(LinkFault fault, Duration pause) {
    std::lock_guard lock(mutex_);
    faults_.emplace_back(fault, pause);
}

ReaderLink::Stats ReaderLink::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

bool ReaderLink::takeFault(LinkFault fault, Duration* pause) {
    // Asking uses the fault up: the oldest entry of that kind is removed, whatever kinds stand
    // before it. Call it with the mutex held, and only where the fault can take effect.
    auto it = std::find_if(faults_.begin(), faults_.end(), [&](const auto& entry) { return entry.first == fault; });
    if (it == faults_.end()) return false;
    if (pause) *pause = it->second;
    faults_.erase(it);
    return true;
}

void ReaderLink::receivePiece(const Bytes& piece) {
    std::vector<HandlerCall> calls;
    {
        std::lock_guard lock(mutex_);
        // One piece may complete several frames. Their handler calls are collected here and made
        // in order after unlocking, so a handler can call back into the link without waiting on a
        // mutex its own thread holds.
        for (const auto& raw : assembler_.add(piece, transport_.now())) {
            if (auto call = handleFrame(raw)) calls.push_back(std::move(*call));
        }
    }
    for (auto& call : calls) {
        if (!call.handler) continue;
        if (call.cancel) {
            call.handler->handleCancel();
        } else {
            call.handler->handleData(call.body, call.channel);
        }
    }
}

std::optional<ReaderLink::HandlerCall> ReaderLink::handleFrame(const Bytes& raw) {
    ++stats_.frames;
    auto frame = LinkFrame::decode(raw);
    if (!frame) {
        ++stats_.badFrames;
        // A damaged frame is refused only if its number can still be read; otherwise nothing is
        // sent back.
        if (auto number = LinkFrame::peekNumber(raw)) {
            queue({frameBytes(LinkFrame::kNak, static_cast<uint16_t>(*number + 1))});
            ++stats_.naksSent;
        }
        return std::nullopt;
    }
    switch (frame->type) {
        case LinkFrame::kData:
            return handleData(*frame);
        case LinkFrame::kCancel:
            return handleCancel(*frame);
        case LinkFrame::kAck:
            handleAck(*frame);
            return std::nullopt;
        case LinkFrame::kNak:
            // The number of a NAK is not compared: whichever it carries, the outstanding answer is
            // resent and one of its resends is spent.
            ++stats_.naksReceived;
            retransmit();
            return std::nullopt;
        default:
            ++stats_.unknown;
            return std::nullopt;
    }
}

std::optional<ReaderLink::HandlerCall> ReaderLink::handleData(const LinkFrame& frame) {
    ++stats_.dataFrames;
    // This test must come before the one on lastData_, which holds the same number by now and
    // would send the held acknowledgement too early.
    if (heldAck_ && heldAck_->number == frame.number) {
        ++stats_.repeats;  // its acknowledgement goes out with the answer
        return std::nullopt;
    }
    // A repeat is acknowledged again but does not reach the handler, so a resent command runs
    // once.
    if (lastData_ == frame.number) {
        ++stats_.repeats;
        sendAck(frame.number);
        return std::nullopt;
    }
    // The refusal comes before lastData_ is set, so the phone's resend under the same number is
    // taken as a new command.
    if (takeFault(LinkFault::NegativeAck)) {
        queue({frameBytes(LinkFrame::kNak, static_cast<uint16_t>(frame.number + 1))});
        ++stats_.naksSent;
        return std::nullopt;
    }
    lastData_ = frame.number;
    // A new id retires the previous command's channel: its late answers no longer match and are
    // dropped.
    currentExchange_ = ++exchangeCounter_;
    if (takeFault(LinkFault::DropAck)) {
        // nothing: the phone resends and gets the acknowledgement of a repeat
    } else if (takeFault(LinkFault::CorruptAck)) {
        queue({corrupted(frameBytes(LinkFrame::kAck, static_cast<uint16_t>(frame.number + 1)))});
        ++stats_.acksSent;
    } else if (takeFault(LinkFault::AnswerBeforeAck)) {
        heldAck_ = HeldAck{frame.number, HeldAckMode::Before};
    } else if (takeFault(LinkFault::AckWithAnswer)) {
        heldAck_ = HeldAck{frame.number, HeldAckMode::Together};
    } else {
        sendAck(frame.number);
    }
    // weak_from_this needs a link owned by a shared_ptr; otherwise the pointer is empty and the
    // answers are lost.
    auto channel = std::make_shared<LinkExchange>(weak_from_this(), currentExchange_, transport_.after);
    return HandlerCall{handler_, frame.body, channel, false};
}

std::optional<ReaderLink::HandlerCall> ReaderLink::handleCancel(const LinkFrame& frame) {
    ++stats_.cancels;
    // Id 0 matches no exchange, so a late answer to the cancelled command is dropped. lastData_
    // stays, so a resend of that command is acknowledged but not run again.
    currentExchange_ = 0;
    outstanding_.reset();
    heldAck_.reset();
    ++resendGeneration_;
    queue({frameBytes(LinkFrame::kCancel, static_cast<uint16_t>(frame.number + 1))});
    return HandlerCall{handler_, {}, nullptr, true};
}

void ReaderLink::handleAck(const LinkFrame& frame) {
    // An acknowledgement carries the frame's number plus one. The cast makes it wrap: answer
    // 0xFFFF is acknowledged by 0, which the plain int sum 65536 would not equal.
    if (!outstanding_ || frame.number != static_cast<uint16_t>(outstanding_->frame.number + 1)) return;
    ++stats_.acksReceived;
    outstanding_.reset();
    ++resendGeneration_;
}

void ReaderLink::sendAck(uint16_t number) {
    queue({frameBytes(LinkFrame::kAck, static_cast<uint16_t>(number + 1))});
    ++stats_.acksSent;
}

void ReaderLink::answer(uint64_t exchange, const Bytes& body) {
    std::lock_guard lock(mutex_);
    if (exchange == 0 || exchange != currentExchange_) return;
    uint16_t number = nextNumber_++;
    // The counter moves on even when the old number is reused: after answer 5 with 6 next, this
    // one goes out as 5 and the following frame gets 7.
    if (takeFault(LinkFault::RepeatAnswerNumber) && lastAnswer_) number = *lastAnswer_;
    lastAnswer_ = number;
    LinkFrame frame{LinkFrame::kData, number, body};
    Bytes bytes = frame.encode();
    // Only the first sending is damaged; the duplicate and the resends are encoded correctly.
    Bytes first = takeFault(LinkFault::CorruptAnswer) ? corrupted(bytes) : bytes;
    ++stats_.answersSent;

    std::optional<HeldAck> held = heldAck_;
    heldAck_.reset();
    Bytes ack = held ? frameBytes(LinkFrame::kAck, static_cast<uint16_t>(held->number + 1)) : Bytes{};
    if (held) ++stats_.acksSent;

    Duration pause{};
    if (held && held->mode == HeldAckMode::Together) {
        queue({joined(ack, first)});
    } else if (takeFault(LinkFault::PauseInsideAnswer, &pause)) {
        // Splits at half the frame or one piece, whichever is shorter: 60 bytes with pieces of 20
        // split at 20, 30 bytes at 15. The pause belongs to the second segment, so the first
        // leaves at once.
        size_t split = std::max<size_t>(1, std::min(first.size() / 2, transport_.pieceSize()));
        queue({Bytes(first.begin(), first.begin() + static_cast<long>(split))});
        queue({Bytes(first.begin() + static_cast<long>(split), first.end()), pause});
    } else {
        queue({first});
    }
    if (held && held->mode == HeldAckMode::Before) queue({ack});
    if (takeFault(LinkFault::DuplicateAnswer)) queue({bytes});

    outstanding_ = Outstanding{frame, config_.resends};
    armResend();
}

void ReaderLink::progress(uint64_t exchange, const Bytes& body) {
    std::lock_guard lock(mutex_);
    if (exchange == 0 || exchange != currentExchange_) return;
    // A progress frame takes a number from the same counter as answers but is not kept for
    // resending.
    queue({frameBytes(LinkFrame::kProgress, nextNumber_++, body)});
    ++stats_.progressSent;
}

void ReaderLink::armResend() {
    // Raising the generation disarms earlier timers, so one at most can still act. The transport
    // must not run the task inside this call, because the mutex is held and resendTimeout locks
    // it.
    uint64_t generation = ++resendGeneration_;
    std::weak_ptr<ReaderLink> weak = weak_from_this();
    transport_.after(platform::Timeout::length(config_.ackTimeout), [weak, generation] {
        if (auto self = weak.lock()) self->resendTimeout(generation);
    });
}

void ReaderLink::resendTimeout(uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation != resendGeneration_ || !outstanding_) return;
    // With two resends the answer goes out three times, and the third timeout counts it as
    // unacknowledged.
    if (outstanding_->resendsLeft > 0) {
        retransmit();
        return;
    }
    ++stats_.unacknowledged;
    outstanding_.reset();
}

void ReaderLink::retransmit() {
    if (!outstanding_ || outstanding_->resendsLeft <= 0) return;
    --outstanding_->resendsLeft;
    ++stats_.resends;
    queue({outstanding_->frame.encode()});
    armResend();
}

Bytes ReaderLink::frameBytes(uint8_t type, uint16_t number, const Bytes& body) const {
    return LinkFrame{type, number, body}.encode();
}

Bytes ReaderLink::corrupted(Bytes frame) {
    // Flips every bit of one byte and keeps the length; the frame must have at least two bytes.
    frame[frame.size() - 2] ^= 0xFF;
    return frame;
}

void ReaderLink::queue(Segment segment) {
    out_.push_back(std::move(segment));
    // During a pause the segment just waits in the queue; the pause timer's pump sends it.
    if (!paused_) pump();
}

// Sends the queued segments in order, each in notifications of the piece size; a segment
// with a pause holds back itself and everything behind it.
void ReaderLink::pump() {
    while (!out_.empty()) {
        Segment& head = out_.front();
        if (head.pauseBefore > Duration::zero()) {
            Duration pause = head.pauseBefore;
            // Cleared so that the pump after the timer sends this segment instead of pausing
            // again.
            head.pauseBefore = Duration::zero();
            paused_ = true;
            uint64_t generation = pumpGeneration_;
            std::weak_ptr<ReaderLink> weak = weak_from_this();
            transport_.after(pause, [weak, generation] {
                auto self = weak.lock();
                if (!self) return;
                std::lock_guard lock(self->mutex_);
                // reset raises the generation, so a pause begun before it cannot restart the pump.
                if (generation != self->pumpGeneration_) return;
                self->paused_ = false;
                self->pump();
            });
            return;
        }
        // At least 1, or the loop below would not advance. 45 bytes with pieces of 20 go out as
        // 20, 20 and 5.
        size_t pieceSize = std::max<size_t>(1, transport_.pieceSize());
        const Bytes& bytes = head.bytes;
        for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
            size_t end = std::min(bytes.size(), offset + pieceSize);
            transport_.sendPiece(Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end)));
        }
        out_.pop_front();
    }
}

void ReaderLink::reset() {
    std::shared_ptr<DataFrameHandler> handler;
    {
        std::lock_guard lock(mutex_);
        assembler_.reset();
        // Forgotten so that the next connection may begin with the number last seen here. The
        // answer numbering, the statistics and the unused faults carry on.
        lastData_.reset();
        currentExchange_ = 0;
        outstanding_.reset();
        heldAck_.reset();
        ++resendGeneration_;
        out_.clear();
        paused_ = false;
        ++pumpGeneration_;
        handler = handler_;
    }
    if (handler) handler->handleDisconnect();
}

}  // namespace sim
