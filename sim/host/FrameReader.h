#pragma once
// Reads the payment host's frames from a byte stream: a 2-byte big-endian length, then that
// many bytes of body. Bytes arrive in any pieces; whole bodies come out in order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class FrameReader {
public:
    using Bytes = std::vector<uint8_t>;
    static constexpr size_t kMaxBodyLength = 0xFFFF;

    // Bodies announced longer than maxBodyLength are refused before they are buffered.
    explicit FrameReader(size_t maxBodyLength = kMaxBodyLength) : maxBodyLength_(maxBodyLength) {}

    // Bytes fed after a refusal are dropped.
    void feed(const uint8_t* bytes, size_t length);
    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    // The next whole body, if one has arrived.
    std::optional<Bytes> next();
    // Bytes held that do not yet make a whole frame.
    size_t pending() const { return buffer_.size() - cursor_; }
    // Bytes in the buffer: what is pending, plus consumed bytes not yet dropped.
    size_t held() const { return buffer_.size(); }
    // True once a header announced a body over the limit; nothing more comes out.
    bool refused() const { return refused_; }

    // The frame of a body; absent when the body does not fit the 2-byte length.
    static std::optional<Bytes> frame(const Bytes& body);

private:
    size_t maxBodyLength_;
    Bytes buffer_;
    size_t cursor_ = 0;
    bool refused_ = false;
};

}  // namespace sim
