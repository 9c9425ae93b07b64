#pragma once
// The body of a multipart request as an input stream that produces its parts one after
// another while it is read, never holding the whole body.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "net/http/HXHTTPBodyPart.h"
#include "platform/network/ByteInputStream.h"

namespace pos {

class HXMultipartBodyStream : public platform::ByteInputStream {
public:
    explicit HXMultipartBodyStream(unsigned long stringEncoding);

    uint64_t numberOfBytesInPacket = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    double delay = 0;  // seconds of pause after each part read
    unsigned long stringEncoding;

    void appendHTTPBodyPart(std::shared_ptr<HXHTTPBodyPart> part);
    void setInitialAndFinalBoundaries();
    bool isEmpty() const { return parts_.empty(); }
    uint64_t contentLength() const;
    const std::vector<std::shared_ptr<HXHTTPBodyPart>>& HTTPBodyParts() const { return parts_; }

    void open() override;
    void close() override;
    long read(uint8_t* buffer, size_t maxLength) override;
    bool hasBytesAvailable() const override;

    // A stream with copies of every part, not throttled.
    std::shared_ptr<HXMultipartBodyStream> copy() const;

private:
    std::vector<std::shared_ptr<HXHTTPBodyPart>> parts_;
    size_t cursor_ = 0;
    bool cursorMade_ = false;
    std::shared_ptr<HXHTTPBodyPart> current_;
};

}  // namespace pos
