/*
 * Joins the parts of a multipart body into one stream produced on demand. open() marks the outer
 * boundaries and puts the cursor at the first part; read() then drains the current part and moves
 * to the next until its limit is met or the parts run out. Parts belong in the stream before
 * open(), since the boundary marks are set there.
 */
#include "net/http/HXMultipartBodyStream.h"

#include <algorithm>

#include "platform/foundation/Clock.h"

namespace pos {

HXMultipartBodyStream::HXMultipartBodyStream(unsigned long encoding) : stringEncoding(encoding) {}

void HXMultipartBodyStream::appendHTTPBodyPart(std::shared_ptr<HXHTTPBodyPart> part) {
    parts_.push_back(std::move(part));
}

// Clears the old marks first, because a part that was last may have another after it by now. A
// single part gets both marks.
void HXMultipartBodyStream::setInitialAndFinalBoundaries() {
    if (parts_.empty()) return;
    for (auto& part : parts_) {
        part->hasInitialBoundary = false;
        part->hasFinalBoundary = false;
    }
    parts_.front()->hasInitialBoundary = true;
    parts_.back()->hasFinalBoundary = true;
}

uint64_t HXMultipartBodyStream::contentLength() const {
    uint64_t length = 0;
    for (const auto& part : parts_) length += part->contentLength();
    return length;
}

void HXMultipartBodyStream::open() {
    if (status_ == platform::StreamStatus::Open) return;
    status_ = platform::StreamStatus::Open;
    setInitialAndFinalBoundaries();
    cursor_ = 0;
    cursorMade_ = true;
}

void HXMultipartBodyStream::close() { status_ = platform::StreamStatus::Closed; }

bool HXMultipartBodyStream::hasBytesAvailable() const { return status_ == platform::StreamStatus::Open; }

long HXMultipartBodyStream::read(uint8_t* buffer, size_t maxLength) {
    if (status_ == platform::StreamStatus::Closed || !cursorMade_) return 0;
    size_t total = 0;
    const uint64_t bound = std::min<uint64_t>(maxLength, numberOfBytesInPacket);
    // The limit is tested only between part reads, and a part read may fill all the remaining
    // buffer: with a packet size of 10 and a buffer of 100, one part read may return 100 bytes and
    // end the loop.
    while (total < bound) {
        if (!current_ || !current_->hasBytesAvailable()) {
            if (cursor_ >= parts_.size()) break;
            current_ = parts_[cursor_++];
            continue;
        }
        long got = current_->read(buffer + total, maxLength - total);
        // Bytes gathered by earlier part reads are still returned; the failure itself is kept in
        // error_.
        if (got == -1) {
            error_ = current_->inputStream()->streamError();
            if (!error_) error_ = platform::Error{"NSPOSIXErrorDomain", 5, "A part of the body could not be read.", {}};
            break;
        }
        total += static_cast<size_t>(got);
        if (delay > 0) platform::Clock::sleepFor(platform::seconds(delay));
    }
    return static_cast<long>(total);
}

std::shared_ptr<HXMultipartBodyStream> HXMultipartBodyStream::copy() const {
    auto stream = std::make_shared<HXMultipartBodyStream>(stringEncoding);
    for (const auto& part : parts_) stream->appendHTTPBodyPart(part->copy());
    stream->setInitialAndFinalBoundaries();
    return stream;
}

}  // namespace pos
