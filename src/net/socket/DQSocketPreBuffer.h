#pragma once
// A growable byte FIFO with a read position and a write position: the dispatch-queue
// socket's read-ahead buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pos {

class DQSocketPreBuffer {
public:
    explicit DQSocketPreBuffer(size_t capacity) : storage_(capacity) {}

    size_t availableBytes() const { return write_ - read_; }
    size_t availableSpace() const { return storage_.size() - write_; }
    // Grows the capacity by exactly the shortfall when fewer than n bytes are free.
    void ensureCapacityForWrite(size_t n) {
        if (availableSpace() < n) storage_.resize(storage_.size() + (n - availableSpace()));
    }
    const uint8_t* readBuffer() const { return storage_.data() + read_; }
    uint8_t* writeBuffer() { return storage_.data() + write_; }
    void didRead(size_t n) {
        read_ += n;
        if (read_ == write_) reset();
    }
    void didWrite(size_t n) { write_ += n; }
    void reset() { read_ = write_ = 0; }
    size_t capacity() const { return storage_.size(); }

private:
    std::vector<uint8_t> storage_;
    size_t read_ = 0;
    size_t write_ = 0;
};

}  // namespace pos
