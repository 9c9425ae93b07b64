// The run-loop socket's read and write queues: requests, dequeues, the reading and writing
// steps, time-outs and progress.
#include <algorithm>
#include <cmath>

#include "net/socket/RLSocket.h"
#include "platform/foundation/Timeout.h"

namespace pos {

using platform::Bytes;

namespace {
// The most one write call offers the stream. 10000 bytes go as 4096, 4096 and 1808 if the stream
// takes each piece whole.
constexpr uint64_t kWriteChunk = 4096;
}

// ---------------------------------------------------------------- requests

void RLSocket::queueRead(std::shared_ptr<RLReadPacket> packet) {
    // The packet must be in the queue before the dequeue is scheduled, so that the dequeue finds
    // it.
    theReadQueue.push_back(std::move(packet));
    scheduleDequeueRead();
}

void RLSocket::readDataWithTimeout(double timeout, long tag) {
    // A null buffer skips the offset check, and a maximum of 0 means no limit.
    readDataWithTimeout(timeout, nullptr, 0, 0, tag);
}

void RLSocket::readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, uint64_t offset, long tag) {
    readDataWithTimeout(timeout, std::move(buffer), offset, 0, tag);
}

void RLSocket::readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, uint64_t offset,
                                   uint64_t maxLength, long tag) {
    // An offset equal to the size is allowed and appends at the end. One beyond it drops the
    // request silently: no packet is queued and the delegate hears nothing.
    if (buffer && offset > buffer->size()) return;
    if (theFlags & kRefusing) return;
    queueRead(std::make_shared<RLReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag));
}

void RLSocket::readDataToLength(uint64_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void RLSocket::readDataToLength(uint64_t length, double timeout, std::shared_ptr<Bytes> buffer, uint64_t offset,
                                long tag) {
    // A zero length must not get through: in the packet, 0 marks a read that has no fixed length,
    // so it would be carried out as another kind of read.
    if (length == 0 || (buffer && offset > buffer->size())) return;
    if (theFlags & kRefusing) return;
    queueRead(std::make_shared<RLReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag));
}

void RLSocket::readDataToData(const Bytes& terminator, double timeout, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, 0, tag);
}

void RLSocket::readDataToData(const Bytes& terminator, double timeout, std::shared_ptr<Bytes> buffer,
                              uint64_t offset, long tag) {
    readDataToData(terminator, timeout, std::move(buffer), offset, 0, tag);
}

void RLSocket::readDataToData(const Bytes& terminator, double timeout, uint64_t maxLength, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, maxLength, tag);
}

void RLSocket::readDataToData(const Bytes& terminator, double timeout, std::shared_ptr<Bytes> buffer,
                              uint64_t offset, uint64_t maxLength, long tag) {
    if (terminator.empty()) return;
    if (buffer && offset > buffer->size()) return;
    // Such a limit could never be met: a two-byte terminator does not fit in a maximum of 1. A
    // maximum equal to the terminator's size is accepted.
    if (maxLength > 0 && maxLength < terminator.size()) return;
    if (theFlags & kRefusing) return;
    queueRead(std::make_shared<RLReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, terminator, tag));
}

void RLSocket::writeData(const Bytes& data, double timeout, long tag) {
    // Empty data is dropped without a callback. Later code counts on this, as the progress and the
    // description divide by the buffer size.
    if (data.empty() || (theFlags & kRefusing)) return;
    theWriteQueue.push_back(std::make_shared<RLWritePacket>(data, timeout, tag));
    scheduleDequeueWrite();
}

// Each out pointer may be null. With no ordinary read in progress, which includes a TLS packet at
// the front, the values are 0 and the result is NAN, so test it with isnan and not with ==.
float RLSocket::progressOfReadReturningTag(long* tag, uint64_t* done, uint64_t* total) const {
    auto read = std::dynamic_pointer_cast<RLReadPacket>(theCurrentRead);
    if (tag) *tag = read ? read->tag : 0;
    if (done) *done = read ? read->bytesDone : 0;
    if (total) *total = read ? read->readLength : 0;
    if (!read) return NAN;
    // The total of this read is not known in advance, so it counts as complete, with a total of 0.
    // A fixed read with 50 of 200 bytes gives 0.25.
    if (read->readLength == 0) return 1.0f;
    return static_cast<float>(read->bytesDone) / static_cast<float>(read->readLength);
}

// Follows the same rules as the read progress, but needs no case for a zero total.
float RLSocket::progressOfWriteReturningTag(long* tag, uint64_t* done, uint64_t* total) const {
    auto write = std::dynamic_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (tag) *tag = write ? write->tag : 0;
    if (done) *done = write ? write->bytesDone : 0;
    if (total) *total = write ? write->buffer.size() : 0;
    if (!write) return NAN;
    return static_cast<float>(write->bytesDone) / static_cast<float>(write->buffer.size());
}

// ---------------------------------------------------------------- dequeues

void RLSocket::scheduleDequeueRead() {
    // One pending dequeue is enough for many requests: three reads queued in a row defer one call,
    // and each finished read schedules the next.
    if (theFlags & kReadDequeuePending) return;
    theFlags |= kReadDequeuePending;
    defer(Deferred::DequeueRead);
}

void RLSocket::scheduleDequeueWrite() {
    if (theFlags & kWriteDequeuePending) return;
    theFlags |= kWriteDequeuePending;
    defer(Deferred::DequeueWrite);
}

void RLSocket::maybeDequeueRead() {
    // Cleared first, so that a request made by a callback further down can schedule a new dequeue.
    theFlags &= ~kReadDequeuePending;
    // Only one read is current at a time. Without a stream the packets simply stay queued.
    if (theCurrentRead || !theReadStream) return;
    if (theReadQueue.empty()) {
        // With both disconnect flags set, whichever side empties last closes the socket. With only
        // the read flag, writes still waiting do not hold the close back.
        bool writesPending = !theWriteQueue.empty() || theCurrentWrite;
        if ((theFlags & kDisconnectAfterReads) && !((theFlags & kDisconnectAfterWrites) && writesPending))
            disconnect();
        return;
    }
    theCurrentRead = theReadQueue.front();
    theReadQueue.erase(theReadQueue.begin());
    // A TLS packet stays current, which holds back the reads behind it. The write queue has its
    // own such packet, and maybeStartTLS is called as each side reaches its one, with the two
    // flags telling which have arrived.
    if (std::dynamic_pointer_cast<RLSpecialPacket>(theCurrentRead)) {
        theFlags |= kReadTLS;
        maybeStartTLS();
        return;
    }
    auto read = std::static_pointer_cast<RLReadPacket>(theCurrentRead);
    // A negative timeout means no timer. The timer is set before reading because the read may
    // finish within the next call, which then has to cancel it.
    if (read->timeout >= 0) theReadTimer = startPacketTimer(read->timeout, true);
    // Tried at once, since the bytes may already be waiting in partialReadBuffer, for which the
    // stream would report nothing.
    doBytesAvailable();
}

void RLSocket::maybeDequeueWrite() {
    theFlags &= ~kWriteDequeuePending;
    if (theCurrentWrite || !theWriteStream) return;
    if (theWriteQueue.empty()) {
        // The mirror of the read side: if both flags are set, a current or queued read postpones
        // the disconnect until the read queue runs dry.
        bool readsPending = !theReadQueue.empty() || theCurrentRead;
        if ((theFlags & kDisconnectAfterWrites) && !((theFlags & kDisconnectAfterReads) && readsPending))
            disconnect();
        return;
    }
    theCurrentWrite = theWriteQueue.front();
    theWriteQueue.erase(theWriteQueue.begin());
    if (std::dynamic_pointer_cast<RLSpecialPacket>(theCurrentWrite)) {
        theFlags |= kWriteTLS;
        maybeStartTLS();
        return;
    }
    auto write = std::static_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (write->timeout >= 0) theWriteTimer = startPacketTimer(write->timeout, false);
    doSendBytes();
}

std::shared_ptr<platform::Timer> RLSocket::startPacketTimer(double seconds, bool read) {
    // The weak pointer keeps a running timer from prolonging the socket's life.
    std::weak_ptr<RLSocket> weak = weak_from_this();
    return platform::Timer::scheduled(
        platform::Timeout::length(platform::seconds(seconds)), false,
        [weak, read](platform::Timer&) {
            auto self = weak.lock();
            if (!self) return;
            if (read) self->doReadTimeout();
            else self->doWriteTimeout();
        },
        theRunLoop);
}

// ---------------------------------------------------------------- reading

bool RLSocket::hasBytesToRead() const {
    // kHasBytes lets one read through without asking the stream; takeBytes clears it, and after
    // that the stream itself must answer.
    return (theFlags & kHasBytes) || !partialReadBuffer.empty() ||
           (theReadStream && theReadStream->hasBytesAvailable());
}

// How many bytes the next step of the current read takes (the rules of each read kind).
uint64_t RLSocket::chooseReadLength(RLReadPacket& packet, bool& fromPartial, bool& foundInPartial) const {
    // Both results stay false unless the bytes come from partialReadBuffer in a terminator read.
    fromPartial = false;
    foundInPartial = false;
    // A fixed read asks for just what is missing: 100 wanted with 40 done gives 60, so it never
    // takes bytes of the next read.
    if (packet.readLength > 0) return packet.readLength - packet.bytesDone;
    uint64_t n;
    if (packet.isAvailableRead()) {
        n = packet.availableReadLength();
    } else if (!partialReadBuffer.empty()) {
        fromPartial = true;
        // The search covers the left-over bytes, and foundInPartial tells doBytesAvailable whether
        // this step finishes the read.
        return packet.preBufferReadLength(partialReadBuffer, foundInPartial);
    } else if (theFlags & kPreBuffering) {
        // Pre-buffering may read beyond the terminator, because findTerminatorAfterTaking is given
        // partialReadBuffer for the surplus.
        n = packet.availableReadLength();
    } else {
        // Without pre-buffering there is nowhere to put surplus bytes, and the read is judged only
        // by whether it ends with the terminator, so this length has to respect it.
        n = packet.terminatorAwareLength();
    }
    if (uint64_t room = packet.callerBufferRoom(); room > 0) n = std::min(n, room);
    return n;
}

// Takes up to n bytes for the packet: from the unread bytes first, else from the stream.
long RLSocket::takeBytes(RLReadPacket& packet, uint64_t n) {
    uint8_t* into = packet.prepareForBytes(n);
    // Left-over bytes came first on the wire, so they must go out first. With 4 left and 10 asked
    // for, this returns 4 and the caller's loop comes back for the rest.
    if (!partialReadBuffer.empty()) {
        uint64_t count = std::min<uint64_t>(n, partialReadBuffer.size());
        std::copy_n(partialReadBuffer.begin(), count, into);
        partialReadBuffer.erase(partialReadBuffer.begin(), partialReadBuffer.begin() + static_cast<long>(count));
        return static_cast<long>(count);
    }
    theFlags &= ~kHasBytes;
    long result = theReadStream->read(into, n);
    // Having nothing to read now is not a failure; turned into 0, it stays apart from the negative
    // results that close the socket.
    if (result == platform::SocketStream::WouldBlock) return 0;
    return result;
}

// Runs the current read as far as the bytes at hand allow, then either completes it or leaves it
// current for a later call. Failure is only noted inside the loop, so bytes already received are
// reported before the socket closes.
void RLSocket::doBytesAvailable() {
    auto packet = std::dynamic_pointer_cast<RLReadPacket>(theCurrentRead);
    // The cast gives null for a TLS packet, whose bytes are not for this method.
    if (!packet || !theReadStream) return;
    auto keepAlive = shared_from_this();
    RLReadPacket& p = *packet;
    uint64_t totalBytesRead = 0;
    bool done = false, maxedOut = false, streamFailed = false;
    while (!done && !maxedOut && hasBytesToRead()) {
        bool fromPartial, foundInPartial;
        uint64_t n = chooseReadLength(p, fromPartial, foundInPartial);
        if (n == 0) break;
        long result = takeBytes(p, n);
        if (result < 0) {
            streamFailed = true;
            break;
        }
        if (result == 0) break;  // nothing now (or the end, reported by its own event)
        auto count = static_cast<uint64_t>(result);
        p.bytesDone += count;
        totalBytesRead += count;
        if (p.readLength > 0) {
            done = p.bytesDone == p.readLength;
        } else if (p.isTerminatorRead()) {
            if (fromPartial) done = foundInPartial;
            else if (theFlags & kPreBuffering) done = p.findTerminatorAfterTaking(count, partialReadBuffer);
            else done = p.endsWithTerminator();
            // Tested only when the terminator was not found, so with a maximum of 10 a terminator
            // ending on the tenth byte still succeeds.
            if (!done && p.maxLength > 0 && p.bytesDone >= p.maxLength) maxedOut = true;
        } else {
            done = p.maxLength > 0 && p.bytesDone >= p.maxLength;
        }
    }
    // A read of whatever is available is content with any bytes at all, even if the stream failed
    // after giving them.
    if (p.isAvailableRead() && p.bytesDone > 0) done = true;

    if (!done) {
        // Reports the bytes of this call alone, not the read's running total.
        if (totalBytesRead > 0) {
            if (auto delegate = lockDelegate()) delegate->onSocketDidReadPartialDataOfLength(*this, totalBytesRead, p.tag);
        }
        if (streamFailed) closeWithError(streamError());
        else if (maxedOut) closeWithError(makeError(ReadMaxedOutError));
        return;
    }
    completeCurrentRead();
    // The next read is scheduled and not started here, so a long queue of ready reads does not
    // nest calls.
    if (!streamFailed) scheduleDequeueRead();
    else closeWithError(streamError());
}

void RLSocket::completeCurrentRead() {
    auto packet = std::static_pointer_cast<RLReadPacket>(theCurrentRead);
    Bytes result = packet->takeResult();
    if (auto delegate = lockDelegate()) delegate->onSocketDidReadData(*this, result, packet->tag);
    // The packet is still current during the callback. If the delegate disconnected or emptied the
    // queues, it no longer is, and there is nothing left to end.
    if (theCurrentRead == packet) endCurrentRead();
}

void RLSocket::endCurrentRead() {
    if (theReadTimer) theReadTimer->invalidate();
    theReadTimer.reset();
    theCurrentRead.reset();
}

void RLSocket::doReadTimeout() {
    auto packet = std::dynamic_pointer_cast<RLReadPacket>(theCurrentRead);
    if (!packet) return;
    auto keepAlive = shared_from_this();
    double extension = 0;
    if (auto delegate = lockDelegate())
        extension = delegate->onSocketShouldTimeoutReadWithTag(*this, packet->tag, packet->timeout, packet->bytesDone);
    // The delegate may have ended this read while being asked; its answer then no longer matters.
    if (theCurrentRead != packet) return;
    if (extension > 0) {
        // The packet keeps the total while the new timer covers only the extra time: 30 seconds
        // extended by 10 are stored as 40, and the timer runs for 10.
        packet->timeout += extension;
        theReadTimer = startPacketTimer(extension, true);
    } else {
        closeWithError(makeError(ReadTimeoutError));
    }
}

// ---------------------------------------------------------------- writing

void RLSocket::doSendBytes() {
    auto packet = std::dynamic_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (!packet || !theWriteStream) return;
    auto keepAlive = shared_from_this();
    RLWritePacket& w = *packet;
    uint64_t totalWritten = 0;
    // The flag allows one write without asking the stream. It is cleared before the write, so each
    // further round depends on canAcceptBytes.
    while ((theFlags & kCanAccept) || theWriteStream->canAcceptBytes()) {
        uint64_t n = std::min<uint64_t>(w.buffer.size() - w.bytesDone, kWriteChunk);
        theFlags &= ~kCanAccept;
        long result = theWriteStream->write(w.buffer.data() + w.bytesDone, n);
        if (result < 0) {
            closeWithError(streamError());
            return;
        }
        // The stream took nothing; the packet stays current and continues from bytesDone on a
        // later call.
        if (result == 0) break;
        w.bytesDone += static_cast<uint64_t>(result);
        totalWritten += static_cast<uint64_t>(result);
        if (w.bytesDone == w.buffer.size()) {
            // Returning here means a packet that finishes gets only its completion callback, with
            // no partial report for the last bytes.
            completeCurrentWrite();
            scheduleDequeueWrite();
            return;
        }
    }
    if (totalWritten > 0) {
        if (auto delegate = lockDelegate()) delegate->onSocketDidWritePartialDataOfLength(*this, totalWritten, w.tag);
    }
}

void RLSocket::completeCurrentWrite() {
    auto packet = std::static_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (auto delegate = lockDelegate()) delegate->onSocketDidWriteDataWithTag(*this, packet->tag);
    // As with reads, the delegate may already have ended this write from inside the callback.
    if (theCurrentWrite == packet) endCurrentWrite();
}

void RLSocket::endCurrentWrite() {
    if (theWriteTimer) theWriteTimer->invalidate();
    theWriteTimer.reset();
    theCurrentWrite.reset();
}

void RLSocket::doWriteTimeout() {
    auto packet = std::dynamic_pointer_cast<RLWritePacket>(theCurrentWrite);
    if (!packet) return;
    auto keepAlive = shared_from_this();
    double extension = 0;
    if (auto delegate = lockDelegate())
        extension = delegate->onSocketShouldTimeoutWriteWithTag(*this, packet->tag, packet->timeout, packet->bytesDone);
    // The write may have been dropped while the delegate was asked; a new timer would then belong
    // to no packet.
    if (theCurrentWrite != packet) return;
    if (extension > 0) {
        packet->timeout += extension;
        theWriteTimer = startPacketTimer(extension, false);
    } else {
        closeWithError(makeError(WriteTimeoutError));
    }
}

// ---------------------------------------------------------------- emptying

void RLSocket::emptyQueues() {
    // Ending the current packets also stops their timers, which could otherwise fire for a later
    // packet. The delegate is told of none of the dropped requests.
    endCurrentRead();
    endCurrentWrite();
    theReadQueue.clear();
    theWriteQueue.clear();
    // Cancelling the calls and clearing their flags belong together: a flag left behind would
    // block the next scheduled dequeue.
    cancelDeferred(Deferred::DequeueRead);
    cancelDeferred(Deferred::DequeueWrite);
    theFlags &= ~(kReadDequeuePending | kWriteDequeuePending);
}

}  // namespace pos
