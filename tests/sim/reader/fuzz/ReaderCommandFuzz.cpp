// Feeds arbitrary command frames to the reader's command side: the first three bytes are
// INS, P1 and P2, the rest the body. Every command is logged once, and a command that answers
// at once answers with at least a status word, the same bytes its log entry holds. A body that
// splits into TLV items splits the same way once its items are written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderTlv.h"

namespace {

class Channel : public sim::AnswerChannel {
public:
    void sendProgress(const platform::Bytes&) override {}
    void sendAnswer(const platform::Bytes& body) override {
        std::lock_guard lock(mutex);
        answers.push_back(body);
    }
    std::mutex mutex;
    std::vector<platform::Bytes> answers;
};

void checkTlv(const platform::Bytes& body) {
    const auto items = sim::ReaderTlv::parse(body);
    if (!items) return;
    platform::Bytes again;
    for (const auto& item : *items) {
        const auto encoded = sim::ReaderTlv::encode(item.tag, item.value);
        again.insert(again.end(), encoded.begin(), encoded.end());
    }
    const auto back = sim::ReaderTlv::parse(again);
    if (!back || back->size() != items->size()) std::abort();
    for (size_t i = 0; i < items->size(); ++i)
        if ((*back)[i].tag != (*items)[i].tag || (*back)[i].value != (*items)[i].value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 4096) return 0;
    const platform::Bytes body(data + 3, data + size);
    checkTlv(body);

    auto handler = std::make_shared<sim::ReaderCommandHandler>();
    handler->loadWorkKey(sim::ReaderCommandHandler::kTrackKey, platform::Bytes(16, 0x11));
    handler->loadWorkKey(sim::ReaderCommandHandler::kPinKey, platform::Bytes(16, 0x22));
    handler->loadWorkKey(sim::ReaderCommandHandler::kMacKey, platform::Bytes(16, 0x33));
    handler->presentCard(sim::ReaderCard::stripe());
    handler->typePin("1234");
    platform::Bytes frame{
        0xFF, data[0], data[1], data[2], static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(0x00);

    auto channel = std::make_shared<Channel>();
    handler->handleData(frame, channel);
    const auto log = handler->commandLog();
    if (log.size() != 1 || log[0].body != body) std::abort();
    std::lock_guard lock(channel->mutex);
    if (channel->answers.empty()) {
        if (log[0].answer) std::abort();  // a command still waiting has no answer yet
        return 0;
    }
    if (channel->answers.size() != 1 || channel->answers[0].size() < 2) std::abort();
    if (log[0].answer != channel->answers[0]) std::abort();
    return 0;
}
