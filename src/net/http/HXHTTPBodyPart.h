#pragma once
// One part of a multipart body: its delimiter, header block, body and, when last, the
// closing delimiter, delivered in phases as the body stream is read.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "net/http/HXMultipartFormData.h"

namespace pos {

class HXHTTPBodyPart {
public:
    enum Phase { Unset = 0, EncapsulationBoundaryPhase = 1, HeaderPhase = 2, BodyPhase = 3, FinalBoundaryPhase = 4 };
    using Body = std::variant<platform::Bytes, std::filesystem::path, std::shared_ptr<platform::ByteInputStream>>;

    HXHTTPBodyPart();

    unsigned long stringEncoding = 4;
    HXPartHeaders headers;
    std::string boundary;
    Body body;
    uint64_t bodyContentLength = 0;
    bool hasInitialBoundary = false;
    bool hasFinalBoundary = false;

    std::shared_ptr<platform::ByteInputStream> inputStream();
    std::string stringForHeaders() const;
    uint64_t contentLength() const;
    bool hasBytesAvailable();
    long read(uint8_t* buffer, size_t length);
    // A fresh part in the first phase with the same encoding, headers, boundary and body.
    std::shared_ptr<HXHTTPBodyPart> copy() const;

    Phase phase() const { return phase_; }
    ~HXHTTPBodyPart();

private:
    std::string delimiter() const;
    std::string closingDelimiter() const;
    size_t readData(const std::string& text, uint8_t* buffer, size_t length);
    void transitionToNextPhase();

    Phase phase_ = Unset;
    uint64_t phaseReadOffset_ = 0;
    std::shared_ptr<platform::ByteInputStream> inputStream_;
};

}  // namespace pos
