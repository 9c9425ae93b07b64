// fuzz-max-len: 32768
// Feeds arbitrary request texts to the payment host's trade port signed as the phone signs them,
// with the MAC key of the one terminal it knows (the card block of the text's own "pan"), so
// that every input gets past the MAC check to the handlers behind it. The seeds name that
// terminal ("psam_no") and hold one request of each kind the host serves, one of a kind it
// does not, and numbers at the ends of their fields' ranges. Checks, with the journal as the
// money oracle: every answer has the port's shape; a request answered anything but an approval
// moves no money; no movement is larger than 12 digits of cents; every card's balance stays
// readable.
// One journal serves many inputs (opening one costs far more than a message does) and is
// opened afresh every kSignedInputsPerJournal inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/FieldDomains.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/TradeService.h"
#include "sim/support/TestCards.h"

namespace {

constexpr int kSignedInputsPerJournal = 200;
constexpr const char* kSerial = "HW0000000001";

platform::Bytes key(uint8_t seed) {
    platform::Bytes out(16);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(seed + i * 17);
    return out;
}

struct SignedSharedJournal {
    std::unique_ptr<sim::HostJournal> journal;
    int inputs = 0;

    sim::HostJournal& forNextInput() {
        if (!journal || inputs++ % kSignedInputsPerJournal == 0) journal = std::make_unique<sim::HostJournal>();
        return *journal;
    }
};

SignedSharedJournal& sharedSignedJournal() {
    static SignedSharedJournal instance;
    return instance;
}

// The text signed as the phone signs it: the MAC over the card block of its "pan" (zeros
// without one) and the text's folded MD5, under the terminal's MAC key.
platform::Bytes signedFrame(const platform::Bytes& text, const platform::Bytes& macKey) {
    platform::Bytes cardBlock(8, 0x00);
    const auto utf8 = platform::TextEncoding::fromGB18030(text);
    const auto fields = utf8 ? platform::parseJson(*utf8) : std::nullopt;
    if (fields && fields->is_object()) {
        const auto pan = fields->find("pan");
        if (pan != fields->end() && pan->is_string() && !pan->get_ref<const std::string&>().empty()) {
            const auto block = sim::HostCrypto::cardBlock(pan->get<std::string>());
            if (!block) return text;  // no card block: left unsigned, refused "A0"
            cardBlock = *block;
        }
    }
    const auto mac = sim::HostCrypto::messageMac(macKey, text, cardBlock);
    platform::Bytes frame = text;
    if (mac) frame.insert(frame.end(), mac->begin(), mac->end());
    return frame;
}

// The return code of a trade answer, "" when it has none; stops at an answer of another shape.
std::string returnCode(const sim::TlsServer::Answer& answer) {
    if (!answer.body) {
        if (!answer.close) std::abort();  // no fault is scripted: every request is answered or closed
        return "";
    }
    if (answer.body->size() < sim::TradeService::kMacLength) std::abort();
    const platform::Bytes text(answer.body->begin(), answer.body->end() - sim::TradeService::kMacLength);
    const auto utf8 = platform::TextEncoding::fromGB18030(text);
    if (!utf8) std::abort();
    const auto code = utf8->find("\"return_code\":\"");
    if (code == std::string::npos || code + 17 > utf8->size()) std::abort();
    return utf8->substr(code + 15, 2);
}

bool approval(const std::string& code) { return code == "00" || code == "o0" || code == "O0"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sim::HostJournal& journal = sharedSignedJournal().forNextInput();
    sim::TerminalTable terminals;
    terminals.update(kSerial, [](sim::Terminal& terminal) {
        terminal.trackKey = key(0x10);
        terminal.pinKey = key(0x20);
        terminal.macKey = key(0x30);
    });
    sim::TradeService service(terminals, journal);
    const size_t movementsBefore = journal.movements().size();

    const std::string code = returnCode(service.respond(signedFrame(platform::Bytes(data, data + size), key(0x30))));

    const auto movements = journal.movements();
    if (!approval(code) && movements.size() != movementsBefore) std::abort();
    for (size_t i = movementsBefore; i < movements.size(); ++i)
        if (movements[i].amount > sim::FieldDomains::kMaxAmount || movements[i].amount < -sim::FieldDomains::kMaxAmount)
            std::abort();
    for (const auto& card : sim::TestCards::all())
        if (service.cards().balance(card.pan).failed()) std::abort();
    return 0;
}
