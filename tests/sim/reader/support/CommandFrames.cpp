/*
 * Builds command frames and takes a reader's answers apart for tests, leaving the TLV coding to
 * sim::ReaderTlv. An answer is its data followed by two status bytes: statusOf reads those, and
 * itemsOf parses the rest only after a good status. CommandChannel copies answers in and out under
 * a mutex, so a test can look while another thread sends.
 */
#include "CommandFrames.h"

namespace readertest {

Bytes hex(std::string_view text) { return sim::ReaderTlv::hex(text); }

std::string upperHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 0x0F]};
    return text;
}

Bytes tlv(std::string_view tag, const Bytes& value) { return sim::ReaderTlv::encode(tag, value); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes frame(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& body) {
    // The length goes high byte first: a 300-byte body gives 01 2C.
    Bytes out{0xFF, ins, p1, p2, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(0x00);
    return out;
}

std::string statusOf(const Bytes& answer) {
    // Too short for a status word, so all of it is shown, which can never equal "9000".
    if (answer.size() < 2) return upperHex(answer);
    return upperHex(Bytes(answer.end() - 2, answer.end()));
}

std::map<Bytes, Bytes> itemsOf(const Bytes& answer) {
    if (statusOf(answer) != "9000") return {};
    return sim::ReaderTlv::parseMap(Bytes(answer.begin(), answer.end() - 2));
}

void CommandChannel::sendAnswer(const Bytes& body) {
    std::lock_guard lock(mutex_);
    answers_.push_back(body);
}

std::vector<Bytes> CommandChannel::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

}  // namespace readertest
