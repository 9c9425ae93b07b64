/*
 * Streams one multipart part as a small state machine: delimiter, headers, body, closing
 * delimiter. read() fills the buffer and transitionToNextPhase() moves on when a stretch is used
 * up, opening the body stream after the headers and closing it at its end. The text pieces are
 * rebuilt from the public fields on every call, so boundary, headers and boundary flags must not
 * change once reading has begun.
 */
#include "net/http/HXHTTPBodyPart.h"

#include <algorithm>
#include <cstring>

namespace pos {

namespace {
const std::string kCRLF = "\r\n";
}

HXHTTPBodyPart::HXHTTPBodyPart() { transitionToNextPhase(); }

HXHTTPBodyPart::~HXHTTPBodyPart() {
    if (inputStream_) inputStream_->close();
}

// The stream is created once and kept, so a new value put in body after the first call has no
// effect.
std::shared_ptr<platform::ByteInputStream> HXHTTPBodyPart::inputStream() {
    if (!inputStream_) {
        if (auto* bytes = std::get_if<platform::Bytes>(&body)) inputStream_ = platform::ByteInputStream::withData(*bytes);
        else if (auto* path = std::get_if<std::filesystem::path>(&body)) inputStream_ = platform::ByteInputStream::withFile(*path);
        else inputStream_ = std::get<std::shared_ptr<platform::ByteInputStream>>(body);
    }
    return inputStream_;
}

std::string HXHTTPBodyPart::delimiter() const {
    // With boundary "X" an initial part gives 5 bytes and a later one 7, since the CRLF after the
    // previous body belongs to the next delimiter.
    return hasInitialBoundary ? "--" + boundary + kCRLF : kCRLF + "--" + boundary + kCRLF;
}

std::string HXHTTPBodyPart::closingDelimiter() const {
    return hasFinalBoundary ? kCRLF + "--" + boundary + "--" + kCRLF : std::string();
}

std::string HXHTTPBodyPart::stringForHeaders() const {
    std::string text;
    for (const auto& [name, value] : headers) text += name + ": " + value + kCRLF;
    return text + kCRLF;
}

uint64_t HXHTTPBodyPart::contentLength() const {
    return delimiter().size() + stringForHeaders().size() + bodyContentLength + closingDelimiter().size();
}

bool HXHTTPBodyPart::hasBytesAvailable() {
    // The body stream is already closed in this phase, but the closing delimiter may still be
    // waiting. The test below relies on the order of the StreamStatus values.
    if (phase_ == FinalBoundaryPhase) return true;
    auto status = inputStream()->streamStatus();
    return static_cast<int>(status) <= static_cast<int>(platform::StreamStatus::Writing);
}

size_t HXHTTPBodyPart::readData(const std::string& text, uint8_t* buffer, size_t length) {
    // A 7-byte delimiter read with length 4 gives 4 bytes now and 3 on the next call, and only
    // then does the phase change. An empty text moves on at once.
    size_t count = std::min<size_t>(text.size() - phaseReadOffset_, length);
    std::memcpy(buffer, text.data() + phaseReadOffset_, count);
    phaseReadOffset_ += count;
    if (phaseReadOffset_ >= text.size()) transitionToNextPhase();
    return count;
}

long HXHTTPBodyPart::read(uint8_t* buffer, size_t length) {
    size_t total = 0;
    // These are separate ifs, not a chain, so one call can run from the delimiter through the
    // headers into the body.
    if (phase_ == EncapsulationBoundaryPhase) total += readData(delimiter(), buffer, length);
    if (phase_ == HeaderPhase) total += readData(stringForHeaders(), buffer + total, length - total);
    if (phase_ == BodyPhase) {
        long got = inputStream()->read(buffer + total, length - total);
        if (got == -1) return -1;
        total += static_cast<size_t>(got);
        auto status = inputStream()->streamStatus();
        if (status == platform::StreamStatus::AtEnd || status == platform::StreamStatus::Closed ||
            status == platform::StreamStatus::Error) {
            transitionToNextPhase();
        }
    }
    if (phase_ == FinalBoundaryPhase) total += readData(closingDelimiter(), buffer + total, length - total);
    return static_cast<long>(total);
}

void HXHTTPBodyPart::transitionToNextPhase() {
    switch (phase_) {
    case EncapsulationBoundaryPhase: phase_ = HeaderPhase; break;
    case HeaderPhase:
        inputStream()->open();
        phase_ = BodyPhase;
        break;
    case BodyPhase:
        inputStream()->close();
        phase_ = FinalBoundaryPhase;
        break;
    // Taken from Unset in the constructor and again after the final boundary, so a finished part
    // is back in its first phase with its stream closed.
    default: phase_ = EncapsulationBoundaryPhase; break;
    }
    phaseReadOffset_ = 0;
}

std::shared_ptr<HXHTTPBodyPart> HXHTTPBodyPart::copy() const {
    auto part = std::make_shared<HXHTTPBodyPart>();
    part->stringEncoding = stringEncoding;
    part->headers = headers;
    part->boundary = boundary;
    part->body = body;
    part->bodyContentLength = bodyContentLength;
    return part;
}

}  // namespace pos
