#pragma once
// The byte buffers of a socket stream, private to the network layer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {

// A FIFO of bytes: appended at the back, consumed from the front.
class ByteQueue {
public:
    size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* front() const { return data_.data() + head_; }
    void append(const uint8_t* bytes, size_t length) { data_.insert(data_.end(), bytes, bytes + length); }
    void consume(size_t length) {
        head_ += length;
        if (head_ == data_.size()) {
            data_.clear();
            head_ = 0;
        } else if (head_ > 64 * 1024 && head_ * 2 > data_.size()) {
            data_.erase(data_.begin(), data_.begin() + static_cast<long>(head_));
            head_ = 0;
        }
    }
    size_t take(uint8_t* out, size_t length) {
        size_t n = std::min(length, size());
        std::memcpy(out, front(), n);
        consume(n);
        return n;
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    std::vector<uint8_t> data_;
    size_t head_ = 0;
};

}  // namespace platform
