// fuzz-max-len: 32769
// Feeds arbitrary bytes to the payment host's trade and key-management messages (the first
// input byte picks the port; the rest is a request body, which the host's port takes up to
// 32 KiB long) and checks that every request is booked once (or, when its MAC cannot be
// checked or fails, or the frame needs none and is refused, counted without being kept) and
// that every answer has the shape the port promises: a trade reply is a JSON object followed
// by an 8-byte MAC, a key-management answer starts with its 7-byte header. A refused frame
// leaves the terminal's trace and the journal's note of it as they were. Its inputs rarely
// carry a right MAC: SignedHostMessageFuzz signs its inputs, to reach the handlers behind it.
// Opening a journal (its schema) costs far more than a message does, so one journal serves
// many inputs and is opened afresh every kInputsPerJournal inputs; each input reads only the
// rows it added.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/TextEncoding.h"
#include "sim/host/KeyManagementService.h"
#include "sim/host/OpenFrameJournal.h"
#include "sim/host/TradeService.h"

namespace {

constexpr int kInputsPerJournal = 1000;

// The journal the inputs share, the next row id no input has read yet, and the inputs it has seen.
struct SharedJournal {
    std::unique_ptr<sim::HostJournal> journal;
    int64_t nextMessageId = 1;
    int inputs = 0;

    sim::HostJournal& forNextInput() {
        if (!journal || inputs++ % kInputsPerJournal == 0) {
            journal = std::make_unique<sim::HostJournal>();
            nextMessageId = 1;
        }
        return *journal;
    }
    std::vector<sim::HostJournal::Message> addedRows() {
        std::vector<sim::HostJournal::Message> rows;
        for (;;) {
            auto row = journal->message(nextMessageId);
            if (row.failed()) std::abort();  // an in-memory journal always reads
            if (!*row) break;
            rows.push_back(**row);
            ++nextMessageId;
        }
        return rows;
    }
};

SharedJournal& shared() {
    static SharedJournal instance;
    return instance;
}

int64_t refusedCount(const sim::HostJournal& journal) {
    return journal.refusedMacCount() + journal.refusedFrameCount();
}

void checkKeyManagementAnswer(const sim::TlsServer::Answer& answer) {
    if (!answer.body || answer.body->size() < sim::KeyManagementService::kHeaderLength) std::abort();
    for (size_t i = 0; i < 5; ++i)
        if ((*answer.body)[i] != 0) std::abort();
}

void checkTradeAnswer(const sim::TlsServer::Answer& answer) {
    if (!answer.body) {
        if (!answer.close) std::abort();  // no fault is scripted: every request is answered or closed
        return;
    }
    if (answer.body->size() < sim::TradeService::kMacLength) std::abort();
    const platform::Bytes text(answer.body->begin(), answer.body->end() - sim::TradeService::kMacLength);
    const auto utf8 = platform::TextEncoding::fromGB18030(text);
    if (!utf8) std::abort();
    // The merchant name is UTF-8 inside GB18030 text, so it is left out of this check.
    if (utf8->find("merchant_name") == std::string::npos) {
        const auto json = platform::parseJson(*utf8);
        if (!json || !json->is_object()) std::abort();
    }
}

bool sameStates(const std::vector<sim::HostJournal::TerminalState>& a,
                const std::vector<sim::HostJournal::TerminalState>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.serial == y.serial && x.trace == y.trace && x.batch == y.batch;
    });
}

// The request's row holds its body; a sign-in's or key-management frame's, which anyone may
// send, only its first bytes.
void checkBooked(const std::vector<sim::HostJournal::Message>& booked, const platform::Bytes& request) {
    const auto& first = booked.front();
    const bool openFrame = first.port == "kms" || first.transType == sim::TradeService::kSignIn;
    const size_t kept = openFrame ? std::min(request.size(), sim::OpenFrameJournal::kKeptBytes) : request.size();
    if (first.direction != "in" || first.body != platform::Bytes(request.begin(), request.begin() + kept)) std::abort();
    for (size_t i = 1; i < booked.size(); ++i)
        if (booked[i].direction != "out") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    SharedJournal& run = shared();
    sim::HostJournal& journal = run.forNextInput();
    sim::TerminalTable terminals;
    terminals.update("HW0000000001", [](sim::Terminal& terminal) { terminal.macKey = platform::Bytes(16, 0x11); });
    const int64_t refusedBefore = refusedCount(journal);
    const auto statesRead = journal.terminalStates();
    if (statesRead.failed()) std::abort();
    const auto statesBefore = *statesRead;
    const int64_t traceBefore = terminals.byHardwareSerial("HW0000000001")->trace;
    const platform::Bytes request(data + 1, data + size);
    if (data[0] & 1) {
        sim::KeyManagementService service(terminals, journal);
        sim::KeyManagementService::Exchange exchange;
        checkKeyManagementAnswer(service.respond(request, exchange));
    } else {
        sim::TradeService service(terminals, journal);
        checkTradeAnswer(service.respond(request));
    }
    const auto booked = run.addedRows();
    if (booked.empty()) {
        if (refusedCount(journal) - refusedBefore != 1) std::abort();
        // Nothing a refused frame says is taken: not the trace it names either.
        if (terminals.byHardwareSerial("HW0000000001")->trace != traceBefore) std::abort();
        const auto statesAfter = journal.terminalStates();
        if (statesAfter.failed() || !sameStates(*statesAfter, statesBefore)) std::abort();
        return 0;
    }
    checkBooked(booked, request);
    return 0;
}
