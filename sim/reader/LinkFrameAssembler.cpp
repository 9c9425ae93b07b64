/*
 * Rebuilds whole link frames from pieces of any size, keeping the unfinished bytes in one buffer
 * between calls to add.
 */
#include "sim/reader/LinkFrameAssembler.h"

#include "platform/foundation/Timeout.h"
#include "sim/reader/LinkFrame.h"

namespace sim {

std::vector<platform::Bytes> LinkFrameAssembler::add(const platform::Bytes& piece, platform::TimePoint now) {
    // The gap counts from the previous piece, not from the frame's start.
    if (!buffer_.empty() && now - lastPiece_ > platform::Timeout::length(maxGap_)) {
        buffer_.clear();
        ++dropped_;
    }
    lastPiece_ = now;
    std::vector<platform::Bytes> completed;
    for (uint8_t byte : piece) addByte(byte, completed);
    return completed;
}

void LinkFrameAssembler::reset() {
    buffer_.clear();
}

void LinkFrameAssembler::addByte(uint8_t byte, std::vector<platform::Bytes>& completed) {
    if (buffer_.empty()) {
        if (byte == LinkFrame::kStart) buffer_.push_back(byte);
        return;
    }
    buffer_.push_back(byte);
    // The length field ends with the sixth byte; a body of 3 then completes the frame at 3 + 8 =
    // 11 bytes.
    if (buffer_.size() < 6) return;
    size_t length = static_cast<size_t>(buffer_[4]) << 8 | buffer_[5];
    if (buffer_.size() < length + LinkFrame::kOverhead) return;
    if (buffer_.back() == LinkFrame::kEnd) {
        completed.push_back(std::move(buffer_));
    } else {
        ++dropped_;
    }
    buffer_.clear();
}

}  // namespace sim
