#pragma once
// Command frames for driving sim::ReaderCommandHandler directly, and a channel that keeps
// its answers.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/reader/DataFrameHandler.h"
#include "sim/reader/ReaderTlv.h"

namespace readertest {

using platform::Bytes;

Bytes hex(std::string_view text);
std::string upperHex(const Bytes& bytes);
Bytes tlv(std::string_view tag, const Bytes& value);
Bytes join(std::initializer_list<Bytes> parts);
// FF INS P1 P2 Lc(2) body 00.
Bytes frame(uint8_t ins, uint8_t p1, uint8_t p2, const Bytes& body = {});
// The status word of an answer as four upper-case digits ("9000", "8E31").
std::string statusOf(const Bytes& answer);
// The answer's data items by tag, when it ends in 90 00; empty otherwise.
std::map<Bytes, Bytes> itemsOf(const Bytes& answer);

// The answers a handler sends through it, in order, from whichever thread.
class CommandChannel : public sim::AnswerChannel {
public:
    void sendProgress(const Bytes&) override {}
    void sendAnswer(const Bytes& body) override;
    std::vector<Bytes> answers() const;

private:
    mutable std::mutex mutex_;
    std::vector<Bytes> answers_;
};

}  // namespace readertest
