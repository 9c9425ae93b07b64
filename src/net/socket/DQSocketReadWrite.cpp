// The dispatch-queue socket's data path: read and write queues, the read-ahead buffer,
// end of stream and half-close, time-outs, and the TLS upgrade.
#include <algorithm>
#include <cmath>

#include "net/socket/DQSocket.h"
#include "platform/foundation/Timeout.h"

namespace pos {

using platform::Bytes;
using platform::StreamEvent;

namespace {
// Bounds both one pass of pullFromStream and one call to the stream's write.
constexpr uint64_t kStreamChunk = 32768;
}

// ---------------------------------------------------------------- requests

void DQSocket::queueRead(std::shared_ptr<DQReadPacket> packet) {
    // The block holds a strong reference, so the socket lives at least until the request has been
    // looked at.
    auto self = shared_from_this();
    socketQueue_->async([self, packet] {
        // The flags are tested when the block runs, not when the caller asked. A refused request
        // is dropped without any delegate call. Being started is enough to queue: maybeDequeueRead
        // leaves the packet waiting until the socket is connected.
        if (!(self->flags_ & kStarted) || (self->flags_ & kNoNewIO)) return;
        self->readQueue_.push_back(packet);
        self->maybeDequeueRead();
    });
}

void DQSocket::readDataWithTimeout(double timeout, long tag) { readDataWithTimeout(timeout, nullptr, 0, 0, tag); }

void DQSocket::readDataWithTimeout(double timeout, std::shared_ptr<Bytes> buffer, uint64_t offset, uint64_t maxLength,
                                   long tag) {
    // An absent buffer counts as length 0, so without one only offset 0 passes. A refused request
    // returns silently and its tag is never reported.
    if (offset > (buffer ? buffer->size() : 0)) return;
    // With a read length of 0 and no terminator, doReadData finishes this packet as soon as it
    // holds any byte.
    queueRead(std::make_shared<DQReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, std::nullopt, tag));
}

void DQSocket::readDataToLength(uint64_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void DQSocket::readDataToLength(uint64_t length, double timeout, std::shared_ptr<Bytes> buffer, uint64_t offset,
                                long tag) {
    // Zero can't be a requested length because the packet uses it to mean that no length was
    // fixed; it would turn this into a read of whatever arrives.
    if (length == 0 || offset > (buffer ? buffer->size() : 0)) return;
    queueRead(std::make_shared<DQReadPacket>(std::move(buffer), offset, 0, timeout, length, std::nullopt, tag));
}

void DQSocket::readDataToData(const Bytes& terminator, double timeout, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, 0, tag);
}

void DQSocket::readDataToData(const Bytes& terminator, double timeout, uint64_t maxLength, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, maxLength, tag);
}

void DQSocket::readDataToData(const Bytes& terminator, double timeout, std::shared_ptr<Bytes> buffer,
                              uint64_t offset, uint64_t maxLength, long tag) {
    if (terminator.empty() || offset > (buffer ? buffer->size() : 0)) return;
    // A limit shorter than the terminator could never be met, so the request is refused up front.
    // A limit of 0 means no limit.
    if (maxLength > 0 && maxLength < terminator.size()) return;
    queueRead(std::make_shared<DQReadPacket>(std::move(buffer), offset, maxLength, timeout, 0, terminator, tag));
}

void DQSocket::writeData(const Bytes& data, double timeout, long tag) {
    // Empty data is refused here, which also keeps the division in progressOfWriteReturningTag
    // from having a zero divisor.
    if (data.empty()) return;
    auto packet = std::make_shared<DQWritePacket>(data, timeout, tag);
    auto self = shared_from_this();
    socketQueue_->async([self, packet] {
        if (!(self->flags_ & kStarted) || (self->flags_ & kNoNewIO)) return;
        self->writeQueue_.push_back(packet);
        self->maybeDequeueWrite();
    });
}

float DQSocket::progressOfReadReturningTag(long* tag, uint64_t* done, uint64_t* total) const {
    // NaN is the answer when no read is running, and also while the TLS marker occupies the read
    // slot, because the cast below then yields null.
    float result = NAN;
    runSync([&] {
        auto read = std::dynamic_pointer_cast<DQReadPacket>(currentRead_);
        if (tag) *tag = read ? read->tag : 0;
        if (done) *done = read ? read->bytesDone : 0;
        if (total) *total = read ? read->readLength : 0;
        // A fixed-length read with 512 of 2048 bytes gives 0.25. When the length isn't known in
        // advance, the fraction is 1 and the total is 0.
        if (read) result = read->readLength ? float(read->bytesDone) / float(read->readLength) : 1.0f;
    });
    return result;
}

float DQSocket::progressOfWriteReturningTag(long* tag, uint64_t* done, uint64_t* total) const {
    float result = NAN;
    runSync([&] {
        auto write = std::dynamic_pointer_cast<DQWritePacket>(currentWrite_);
        if (tag) *tag = write ? write->tag : 0;
        if (done) *done = write ? write->bytesDone : 0;
        if (total) *total = write ? write->buffer.size() : 0;
        if (write) result = float(write->bytesDone) / float(write->buffer.size());
    });
    return result;
}

// ---------------------------------------------------------------- dequeues

void DQSocket::maybeDequeueRead() {
    // One read runs at a time, and an occupied slot makes this a no-op, so it may be called freely
    // after any change. Packets queued before the connection is up wait here.
    if (currentRead_ || !(flags_ & kConnected)) return;
    if (readQueue_.empty()) {
        maybeClose();
        // The end of the stream may have come while a read was still being served; with the queue
        // empty and the buffer drained it is acted on now.
        if ((flags_ & kReadEOF) && preBuffer_.availableBytes() == 0) doReadEOF();
        return;
    }
    currentRead_ = readQueue_.front();
    readQueue_.pop_front();
    // The marker stays in currentRead_, so reads queued after it wait until finishTLSHandshake
    // frees the slot, while those queued before it have already finished.
    if (std::dynamic_pointer_cast<DQSpecialPacket>(currentRead_)) {
        flags_ |= kTLSAtReadHead;
        maybeStartTLS();
        return;
    }
    auto packet = std::static_pointer_cast<DQReadPacket>(currentRead_);
    // A negative time-out means no timer. The timer has to be armed before doReadData, which may
    // finish the read at once and then needs the token to disarm it.
    if (packet->timeout >= 0) readTimer_ = startTimer(packet->timeout, true);
    doReadData();
}

void DQSocket::maybeDequeueWrite() {
    if (currentWrite_ || !(flags_ & kConnected)) return;
    if (writeQueue_.empty()) {
        maybeClose();
        return;
    }
    currentWrite_ = writeQueue_.front();
    writeQueue_.pop_front();
    // As on the read side, the marker holds the slot so that later writes can't go out before the
    // stream is secured.
    if (std::dynamic_pointer_cast<DQSpecialPacket>(currentWrite_)) {
        flags_ |= kTLSAtWriteHead;
        maybeStartTLS();
        return;
    }
    auto packet = std::static_pointer_cast<DQWritePacket>(currentWrite_);
    if (packet->timeout >= 0) writeTimer_ = startTimer(packet->timeout, false);
    doWriteData();
}

// ---------------------------------------------------------------- stream events

void DQSocket::onStreamEvent(StreamEvent event) {
    // Handshaking begins only when both queues have reached the marker. While just one has, the
    // other side still finishes its earlier packets normally.
    bool handshaking = (flags_ & kTLSAtReadHead) && (flags_ & kTLSAtWriteHead);
    switch (event) {
    case StreamEvent::OpenCompleted: break;
    case StreamEvent::HasBytesAvailable:
        if (handshaking) finishTLSHandshake();
        else doReadData();
        break;
    case StreamEvent::CanAcceptBytes:
        flags_ |= kCanAcceptBytes;
        if (handshaking) finishTLSHandshake();
        else doWriteData();
        break;
    case StreamEvent::EndEncountered:
        flags_ |= kReadEOF;
        // Bytes may still be waiting in the stream, so a read gets its chance at them first;
        // doReadData goes on to doReadEOF once the buffer is empty.
        doReadData();
        break;
    case StreamEvent::ErrorOccurred: {
        auto e = stream_ ? stream_->error() : std::nullopt;
        // The error's domain decides how it is reported. A POSIX failure in mid-handshake is
        // turned into a TLS error as well, while the same failure at other times keeps its errno.
        // With no error on the stream, the close is reported as ClosedError.
        if (e && e->domain == platform::StreamErrorDomain::SSL) closeWithError(sslError(e->code));
        else if (e && handshaking && e->domain == platform::StreamErrorDomain::POSIX) closeWithError(sslError(-9806));
        else if (e) closeWithError(errnoError(static_cast<int>(e->code)));
        else closeWithError(makeError(ClosedError));
        break;
    }
    }
}

// ---------------------------------------------------------------- reading

// Everything the stream holds goes to the read-ahead buffer, at most 32768 bytes a pass.
void DQSocket::pullFromStream() {
    if (!stream_) return;
    uint64_t pulled = 0;
    while (pulled < kStreamChunk && stream_->hasBytesAvailable()) {
        // Growing may move the storage, so writeBuffer must be fetched after this call and not
        // kept across passes.
        preBuffer_.ensureCapacityForWrite(4096);
        long n = stream_->read(preBuffer_.writeBuffer(), std::min<uint64_t>(preBuffer_.availableSpace(), kStreamChunk));
        if (n <= 0) break;
        preBuffer_.didWrite(static_cast<size_t>(n));
        pulled += static_cast<uint64_t>(n);
    }
}

void DQSocket::doReadData() {
    // While the delegate is deciding about a time-out the read must not move; doReadTimeout calls
    // back in here once it is extended.
    if (flags_ & kReadPaused) return;
    auto packet = std::dynamic_pointer_cast<DQReadPacket>(currentRead_);
    if (!packet) {
        // Nothing asked for (or TLS waiting at the head): bytes stay in the stream.
        if ((flags_ & kReadEOF) && preBuffer_.availableBytes() == 0 && !currentRead_) doReadEOF();
        return;
    }
    pullFromStream();
    DQReadPacket& p = *packet;
    uint64_t taken = 0;
    bool done;
    if (p.term && p.readLength == 0) {
        bool found = false;
        taken = p.readLengthForTermWithPreBuffer(preBuffer_, found);
        p.append(preBuffer_.readBuffer(), taken);
        // The bytes must be appended before didRead, which moves the read position past them.
        // Without a match, what was taken stays in the packet and the search goes on when more
        // arrives.
        preBuffer_.didRead(taken);
        done = found;
        // Found is tested first, so a terminator ending exactly on the limit succeeds: with a
        // limit of 10, a match ending at byte 10 completes and 10 bytes without one close the
        // socket.
        if (!done && p.maxLength > 0 && p.bytesDone >= p.maxLength) {
            closeWithError(makeError(ReadMaxedOutError));
            return;
        }
    } else {
        taken = p.readLengthForNonTermWithHint(preBuffer_.availableBytes());
        p.append(preBuffer_.readBuffer(), taken);
        preBuffer_.didRead(taken);
        // The fixed-length test is an equality, so readLengthForNonTermWithHint must not return
        // more than is still missing. For a read of 100 with 60 bytes buffered, 60 are taken and
        // reported as partial; the next 40 complete it.
        done = p.readLength > 0 ? p.bytesDone == p.readLength : p.bytesDone > 0;
    }
    if (done) {
        completeCurrentRead();
        auto self = shared_from_this();
        // The next read is posted rather than started directly, so a run of reads met from the
        // buffer doesn't nest calls. maybeDequeueRead also picks up a pending end of stream, which
        // this return skips.
        socketQueue_->async([self] { self->maybeDequeueRead(); });
        return;
    }
    if (taken > 0) {
        long tag = p.tag;
        // The count is what this pass added, not the packet's running total.
        notifyDelegate([taken, tag](DQSocketDelegate& d, DQSocket& s) { d.socketDidReadPartialDataOfLength(s, taken, tag); });
    }
    if ((flags_ & kReadEOF) && preBuffer_.availableBytes() == 0) doReadEOF();
}

// The peer closed its side and nothing buffered is left: half-close or close.
void DQSocket::doReadEOF() {
    // Several paths lead here after the stream ends; the flag makes sure the delegate hears of a
    // half-close once.
    if (flags_ & kReadSideClosed) return;
    if (config_ & kHalfCloseAllowed) {
        flags_ |= kReadSideClosed;
        notifyDelegate([](DQSocketDelegate& d, DQSocket& s) { d.socketDidCloseReadStream(s); });
    } else {
        closeWithError(makeError(ClosedError));
    }
}

void DQSocket::completeCurrentRead() {
    auto packet = std::static_pointer_cast<DQReadPacket>(currentRead_);
    Bytes data = packet->takeResult();
    long tag = packet->tag;
    // The result and tag travel by value because endCurrentRead releases the packet before the
    // delegate need have seen them.
    notifyDelegate([data = std::move(data), tag](DQSocketDelegate& d, DQSocket& s) { d.socketDidReadData(s, data, tag); });
    endCurrentRead();
}

void DQSocket::endCurrentRead() {
    // The scheduled block can't be withdrawn; it shares this bool with the socket, and clearing it
    // makes the block do nothing when it fires.
    if (readTimer_) *readTimer_ = false;
    readTimer_.reset();
    currentRead_.reset();
}

// ---------------------------------------------------------------- writing

void DQSocket::doWriteData() {
    if (flags_ & kWritePaused) return;
    auto packet = std::dynamic_pointer_cast<DQWritePacket>(currentWrite_);
    if (!packet || !stream_) return;
    DQWritePacket& w = *packet;
    uint64_t written = 0;
    // Data goes out in pieces of at most 32768 bytes: 70000 bytes are offered as 32768, 32768 and
    // 4464 if the stream takes each in full. A short write simply moves bytesDone less far.
    while (w.bytesDone < w.buffer.size()) {
        uint64_t n = std::min<uint64_t>(w.buffer.size() - w.bytesDone, kStreamChunk);
        long result = stream_->write(w.buffer.data() + w.bytesDone, n);
        if (result < 0) {
            auto e = stream_->error();
            closeWithError(e ? errnoError(static_cast<int>(e->code), "Error in write() function") : makeError(ClosedError));
            return;
        }
        // Zero means the stream is full for now. The packet stays current, and the next
        // CanAcceptBytes event resumes at bytesDone.
        if (result == 0) {
            flags_ &= ~kCanAcceptBytes;
            break;
        }
        w.bytesDone += static_cast<uint64_t>(result);
        written += static_cast<uint64_t>(result);
    }
    if (w.bytesDone == w.buffer.size()) {
        completeCurrentWrite();
        auto self = shared_from_this();
        socketQueue_->async([self] { self->maybeDequeueWrite(); });
    } else if (written > 0) {
        long tag = w.tag;
        // As with reads, this reports only the bytes written by this call, and nothing when none
        // went out.
        notifyDelegate([written, tag](DQSocketDelegate& d, DQSocket& s) { d.socketDidWritePartialDataOfLength(s, written, tag); });
    }
}

void DQSocket::completeCurrentWrite() {
    // The tag has to be copied before endCurrentWrite lets go of the packet. The unchecked cast
    // relies on the current item being a write, which doWriteData has established.
    long tag = std::static_pointer_cast<DQWritePacket>(currentWrite_)->tag;
    notifyDelegate([tag](DQSocketDelegate& d, DQSocket& s) { d.socketDidWriteDataWithTag(s, tag); });
    endCurrentWrite();
}

void DQSocket::endCurrentWrite() {
    if (writeTimer_) *writeTimer_ = false;
    writeTimer_.reset();
    currentWrite_.reset();
}

// ---------------------------------------------------------------- time-outs

std::shared_ptr<bool> DQSocket::startTimer(double seconds, bool read) {
    auto token = std::make_shared<bool>(true);
    // The weak reference keeps a long timer from holding a released socket in memory.
    std::weak_ptr<DQSocket> weak = weak_from_this();
    socketQueue_->after(platform::Timeout::length(platform::seconds(seconds)), [weak, token, read] {
        auto self = weak.lock();
        // A cleared token means the packet ended first. Token and packet are both handled on the
        // socket queue, so a timer can't slip in halfway through a completion.
        if (!self || !*token) return;
        *token = false;
        if (read) self->doReadTimeout();
        else self->doWriteTimeout();
    });
    return token;
}

// The delegate decides on its own queue; the socket keeps running and holds the read still.
void DQSocket::doReadTimeout() {
    auto packet = std::dynamic_pointer_cast<DQReadPacket>(currentRead_);
    if (!packet) return;
    // Pausing keeps doReadData from completing or advancing this read, so the tag, time-out and
    // byte count the delegate is given stay current while it decides.
    flags_ |= kReadPaused;
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    auto finish = [self, packet](double extension) {
        // The answer may come from the delegate queue, while the packet and flags belong to the
        // socket queue, so the decision is always posted back there.
        self->socketQueue_->async([self, packet, extension] {
            // The read may have ended while the delegate was deciding. Comparing packets keeps a
            // late answer from extending or closing on behalf of another read.
            if (self->currentRead_ != packet) return;
            if (extension > 0) {
                // The packet keeps the total while the new timer runs for the extension alone: a
                // 30 second read extended by 10 gets a 10 second timer, and the delegate is told
                // 40 if that runs out too.
                packet->timeout += extension;
                self->flags_ &= ~kReadPaused;
                self->readTimer_ = self->startTimer(extension, true);
                // Stream events that came during the pause were ignored, so the read must be tried
                // now rather than left for another event.
                self->doReadData();
            } else {
                self->closeWithError(makeError(ReadTimeoutError));
            }
        });
    };
    // With nobody to ask, an extension of 0 takes the ordinary time-out path.
    if (!delegate || !delegateQueue_) {
        finish(0);
        return;
    }
    delegateQueue_->async([self, delegate, packet, finish] {
        finish(delegate->socketShouldTimeoutReadWithTag(*self, packet->tag, packet->timeout, packet->bytesDone));
    });
}

void DQSocket::doWriteTimeout() {
    auto packet = std::dynamic_pointer_cast<DQWritePacket>(currentWrite_);
    if (!packet) return;
    // Mirrors the read side: doWriteData stands still until the answer is in, and an event for
    // free space in the meantime doesn't send more.
    flags_ |= kWritePaused;
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    auto finish = [self, packet](double extension) {
        self->socketQueue_->async([self, packet, extension] {
            if (self->currentWrite_ != packet) return;
            if (extension > 0) {
                packet->timeout += extension;
                self->flags_ &= ~kWritePaused;
                self->writeTimer_ = self->startTimer(extension, false);
                // Free space may have been announced during the pause, so the write is retried
                // here without waiting for another event.
                self->doWriteData();
            } else {
                self->closeWithError(makeError(WriteTimeoutError));
            }
        });
    };
    if (!delegate || !delegateQueue_) {
        finish(0);
        return;
    }
    delegateQueue_->async([self, delegate, packet, finish] {
        finish(delegate->socketShouldTimeoutWriteWithTag(*self, packet->tag, packet->timeout, packet->bytesDone));
    });
}

// ---------------------------------------------------------------- TLS

void DQSocket::startTLS(const DQTLSSettings& settings) {
    auto packet = std::make_shared<DQSpecialPacket>(settings);
    auto self = shared_from_this();
    socketQueue_->async([self, packet] {
        uint32_t f = self->flags_;
        // kTLSQueued turns a second request into a no-op, so one marker at most enters the queues
        // this way.
        if (!(f & kStarted) || (f & kTLSQueued) || (f & kNoNewIO)) return;
        // The same packet goes to the back of both queues. Reads and writes asked for earlier
        // finish unencrypted, and those asked for later wait for the secured stream.
        self->readQueue_.push_back(packet);
        self->writeQueue_.push_back(packet);
        self->flags_ |= kTLSQueued;
        self->maybeDequeueRead();
        self->maybeDequeueWrite();
    });
}

void DQSocket::maybeStartTLS() {
    // Each dequeue calls this when it meets the marker; the first call returns here and the
    // second, from the other side, starts TLS.
    if (!(flags_ & kTLSAtReadHead) || !(flags_ & kTLSAtWriteHead)) return;
    auto packet = std::dynamic_pointer_cast<DQSpecialPacket>(currentRead_);
    if (!packet || !stream_) return;
    const DQTLSSettings& settings = packet->tlsSettings;
    if (settings.usesStreamEngine()) {
        // On this path the stream gets no read-ahead bytes, so any already taken from it would be
        // lost to the handshake; the socket closes instead.
        if (preBuffer_.availableBytes() > 0) {
            closeWithError(makeError(OtherError, "Invalid TLS transition. Handshake has already been read from socket."));
            return;
        }
        flags_ |= kTLSOverStreams;
        if (!stream_->setTLSSettings(settings.platformSettings()))
            closeWithError(makeError(OtherError, "Error in CFStreamSetProperty"));
        return;
    }
    // Bytes already read ahead are the start of the peer's handshake.
    Bytes ahead(preBuffer_.readBuffer(), preBuffer_.readBuffer() + preBuffer_.availableBytes());
    // The bytes now live in the copy handed to the stream. Left in the buffer, they would reach
    // the next read as if they were application data.
    preBuffer_.reset();
    if (!stream_->setTLSSettings(settings.platformSettings(), ahead))
        closeWithError(makeError(OtherError, "Error in SSLCreateContext"));
}

void DQSocket::finishTLSHandshake() {
    if (!(flags_ & kTLSAtReadHead) || !(flags_ & kTLSAtWriteHead)) return;
    // Events keep arriving while the handshake is under way; until the stream reports itself
    // secure, each is simply let pass.
    if (!stream_ || !stream_->isSecure()) return;
    // The marks must go before the queues restart, or the next stream event would be taken for
    // part of the handshake.
    flags_ &= ~(kTLSAtReadHead | kTLSAtWriteHead);
    flags_ |= kSecured;
    notifyDelegate([](DQSocketDelegate& d, DQSocket& s) { d.socketDidSecure(s); });
    // The marker still fills both slots, and the dequeues below return early on a full slot, so
    // both must be emptied before either queue can go on.
    endCurrentRead();
    endCurrentWrite();
    maybeDequeueRead();
    maybeDequeueWrite();
}

}  // namespace pos
