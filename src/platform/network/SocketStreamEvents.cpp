// A socket stream's state: its end, waking whoever moves the bytes, and event delivery.
#include "platform/network/SocketStreamState.h"

#include <unistd.h>

#include <cstring>

namespace platform {

SocketStream::State::~State() {
    // The descriptor is closed only when the stream owns it; with closeNative false it stays open
    // for whoever supplied it.
    if (ssl) SSL_free(ssl);  // frees both BIOs
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0 && closeNative) ::close(fd);
}

// Wakes the worker's poll loop, if one runs.
void SocketStream::State::wake() const { wakeWorker.signal(); }

// After the client's buffers or the TLS state changed: whoever moves the bytes looks again.
void SocketStream::State::kick() {
    if (watch) {
        // Nothing is serviced while still connecting: chooseDriver does that once the connection
        // opens.
        if (phase == Phase::Open) service();
    } else {
        wake();
    }
}

// Needs a loop or a queue set, which signal() checks first. The weak pointer keeps a queued event
// from prolonging the stream's life.
void SocketStream::State::post(Side side, StreamEvent event) {
    std::weak_ptr<State> weak = weak_from_this();
    uint64_t postedEpoch = epoch;
    auto work = [weak, side, event, postedEpoch] {
        auto self = weak.lock();
        if (self) self->deliver(side, event, postedEpoch);
    };
    if (loop) loop->post(std::move(work));
    else queue->async(std::move(work));
}

// Runs later on the loop or queue and takes the lock itself, so it must not be called with the
// mutex held.
void SocketStream::State::deliver(Side side, StreamEvent event, uint64_t postedEpoch) {
    Client client;
    {
        std::lock_guard lock(mutex);
        // An event posted in epoch 1 is dropped once newEpoch() has made it 2.
        if (phase == Phase::Closed || postedEpoch != epoch) return;
        // Cleared on delivery, not on posting, so an open event dropped as stale is still owed and
        // signal() posts it again.
        if (event == StreamEvent::OpenCompleted) (side == Side::Read ? readOpenOwed : writeOpenOwed) = false;
        client = side == Side::Read ? readClient : writeClient;
    }
    // Called with the lock released, since a client may call back into the stream and the mutex is
    // not recursive.
    if (client) client(event);
}

void SocketStream::State::signal() {
    if ((!loop && !queue) || phase == Phase::Closed) return;
    // openPostedEpoch starts at 0 and epoch at 1, so the first signal() posts, and repeats within
    // that epoch do not.
    if ((readOpenOwed || writeOpenOwed) && openPostedEpoch != epoch) {
        openPostedEpoch = epoch;
        if (readOpenOwed) post(Side::Read, StreamEvent::OpenCompleted);
        if (writeOpenOwed) post(Side::Write, StreamEvent::OpenCompleted);
    }
    if (error) {
        if (!errorNotified) {
            errorNotified = true;
            post(Side::Read, StreamEvent::ErrorOccurred);
            post(Side::Write, StreamEvent::ErrorOccurred);
        }
        return;
    }
    if (phase != Phase::Open || tls == Tls::Pending || tls == Tls::Handshaking) return;
    // The end waits until `in` is empty, so buffered bytes are announced before it.
    if (!in.empty()) {
        if (!readNotified) {
            readNotified = true;
            post(Side::Read, StreamEvent::HasBytesAvailable);
        }
    } else if (inEOF && !endNotified) {
        endNotified = true;
        post(Side::Read, StreamEvent::EndEncountered);
    }
    if (!writeNotified && out.size() < kBufferLimit) {
        writeNotified = true;
        post(Side::Write, StreamEvent::CanAcceptBytes);
    }
}

void SocketStream::State::newEpoch() {
    ++epoch;
    readNotified = writeNotified = endNotified = errorNotified = false;
}

// The first error is kept, so later consequences cannot hide the cause; clients hear of it only
// through signal().
void SocketStream::State::fail(StreamError e) {
    if (!error) error = std::move(e);
}

StreamError SocketStream::State::posixError(int code) { return {StreamErrorDomain::POSIX, code, std::strerror(code)}; }

}  // namespace platform
