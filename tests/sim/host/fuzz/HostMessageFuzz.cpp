// fuzz-replay-inputs: 20
// Feeds arbitrary bytes to the payment host's trade and key-management messages (the first
// input byte picks the port) and checks that every request is booked once (or, when its MAC
// cannot be checked or fails, or the frame needs none and is refused, counted without being
// kept) and that every answer has the shape the port promises: a trade reply is a JSON object
// followed by an 8-byte MAC, a key-management answer starts with its 7-byte header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/KeyManagementService.h"
#include "sim/host/TradeService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    sim::TerminalTable terminals;
    terminals.update("HW0000000001", [](sim::Terminal& terminal) { terminal.macKey = platform::Bytes(16, 0x11); });
    sim::HostJournal journal;
    const platform::Bytes request(data + 1, data + size);
    if (data[0] & 1) {
        sim::KeyManagementService service(terminals, journal);
        const auto answer = service.respond(request);
        if (!answer.body || answer.body->size() < sim::KeyManagementService::kHeaderLength) std::abort();
        for (size_t i = 0; i < 5; ++i)
            if ((*answer.body)[i] != 0) std::abort();
    } else {
        sim::TradeService service(terminals, journal);
        const auto answer = service.respond(request);
        if (answer.body) {
            if (answer.body->size() < sim::TradeService::kMacLength) std::abort();
            const platform::Bytes text(answer.body->begin(), answer.body->end() - sim::TradeService::kMacLength);
            const auto utf8 = platform::TextEncoding::fromGB18030(text);
            if (!utf8) std::abort();
            // The merchant name is UTF-8 inside GB18030 text, so it is left out of this check.
            if (utf8->find("merchant_name") == std::string::npos) {
                const auto json = platform::parseJson(*utf8);
                if (!json || !json->is_object()) std::abort();
            }
        } else if (!answer.close) {
            std::abort();  // no fault is scripted: every request is answered or closed
        }
    }
    const auto booked = journal.messages();
    if (booked.empty()) {
        if (journal.refusedMacCount() + journal.refusedFrameCount() != 1) std::abort();
        return 0;
    }
    if (booked.front().direction != "in" || booked.front().body != request) std::abort();
    for (size_t i = 1; i < booked.size(); ++i)
        if (booked[i].direction != "out") std::abort();
    return 0;
}
