// Frames the payment host cannot trust: fields of the wrong kind, no message at all, or a MAC
// that does not check. Each is closed unanswered or refused, leaves the terminal's trace and
// batch, the trades, the money, the signatures and the reversal notes as they were, and the
// host goes on serving the terminal's next genuine sale.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/foundation/TextEncoding.h"
#include "sim/host/HostCode.h"
#include "sim/host/HostCrypto.h"
#include "sim/host/HostFields.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"
#include "support/HostClient.h"

namespace {

using platform::Bytes;
using platform::Json;
using sim::HostCode;
using sim::HostCrypto;
using simtest::CardRequests;

// Drives a running payment host with malformed or wrongly authenticated frames and checks that a
// snapshot of its books is the same before and after. Set-up books one approved sale, so there is
// a terminal trace, a batch and a trade to disturb. Each test takes the snapshot, delivers its
// frames either through a socket or straight to the trade service, compares again, then sends a
// genuine sale to show that no trace was used up.
enum class Mac { Right, Wrong };

// What the host holds that a frame could change before it is trusted.
struct HostState {
    int64_t trace = 0;
    std::string batch;
    std::vector<std::pair<int64_t, std::string>> noted;  // the journal's terminal trace and batch
    size_t trades = 0;
    size_t movements = 0;
    bool signatureKept = false;
    sim::HostJournal::Ahead reversalNoted = sim::HostJournal::Ahead::Unknown;

    // Compares member by member, so a field added to the struct joins the before-and-after check
    // without further work.
    bool operator==(const HostState&) const = default;
};

// The noted list is printed as a count only: two states differing just in a noted trace or batch
// fail the comparison yet print alike.
void PrintTo(const HostState& state, std::ostream* out) {
    *out << "trace " << state.trace << ", batch " << state.batch << ", " << state.noted.size() << " noted, "
         << state.trades << " trades, " << state.movements << " movements, signature "
         << (state.signatureKept ? "kept" : "none") << ", reversal note " << static_cast<int>(state.reversalNoted);
}

// One past the sale of trace 3 booked in SetUp, so it is free until a test's closing sale takes
// it.
constexpr int64_t kNextTrace = 4;
constexpr int64_t kUnseenTrace = 9;

class UntrustedFrameTest : public ::testing::Test {
protected:
    // The sale of trace 3 must be approved before any test runs: the snapshots read the terminal's
    // trace and batch, and the later traces count on from it.
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
        ASSERT_EQ(sale(3).value("return_code", ""), HostCode::kApproved);
    }

    // A missing answer becomes an empty object, so its return code reads as "" and the caller's
    // expectation fails.
    Json sale(int64_t trace) {
        return requests.send(CardRequests::trade(requests.stripe(normal, normal.pin), 901, trace, 100))
            .value_or(Json::object());
    }

    // The fields' text and a MAC over it under the terminal's key (or a wrong one), built here
    // so that fields of any kind go out as they are.
    Bytes framed(const Json& fields, Mac mac) const {
        // The MAC covers the encoded GB18030 bytes, not the JSON string, so encoding has to come
        // first.
        Bytes text = platform::TextEncoding::toGB18030(platform::dumpJson(fields));
        const std::string pan = sim::HostFields::text(fields, "pan");
        // Fields without a card number still get a MAC, over a block of eight zero bytes. A card
        // number that yields no block gets eight zero bytes as the code itself, which keeps the
        // frame's length.
        const auto cardBlock = pan.empty() ? std::optional<Bytes>(Bytes(8, 0x00)) : HostCrypto::cardBlock(pan);
        Bytes code = cardBlock ? *HostCrypto::messageMac(requests.macKey, text, cardBlock) : Bytes(8, 0x00);
        // Flipping one bit guarantees a code different from the computed one, with the length
        // unchanged.
        if (mac == Mac::Wrong) code.back() ^= 0x01;
        text.insert(text.end(), code.begin(), code.end());
        return text;
    }

    HostState state() {
        HostState now;
        const auto terminal = host.terminals().byHardwareSerial(CardRequests::kSerial);
        now.trace = terminal->trace;
        now.batch = terminal->batch;
        const auto noted = host.journal().terminalStates();
        EXPECT_FALSE(noted.failed());
        if (!noted.failed())
            for (const auto& state : *noted) now.noted.emplace_back(state.trace, state.batch);
        now.trades = host.journal().trades().size();
        now.movements = host.journal().movements().size();
        // Looked up under the trace the table's frames carry, so a signature stored from the
        // "image" row would show here.
        now.signatureKept = host.journal().signature(CardRequests::kSerial, kNextTrace).has_value();
        now.reversalNoted = host.journal().reversedAhead(CardRequests::kSerial, "000001", kUnseenTrace);
        return now;
    }

    sim::PaymentHost host;
    CardRequests requests{host};
    const sim::TestCard& normal = sim::TestCards::normal();
};

Bytes frameText(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST_F(UntrustedFrameTest, FramesThatAreNoMessageAreClosedUnansweredAndTheHostServesOn) {
    const HostState before = state();
    // These go out without a MAC. Where the last eight bytes are taken as the code, as framed()
    // lays them out, "null" is too short to hold one, while the eight trailing spaces leave the
    // object before them whole.
    const std::vector<Bytes> frames = {
        frameText(R"({"trans_type":"901"})"),
        frameText("null"),
        frameText("[901,902,903,904]"),
        frameText(R"({"trans_type":900,"psam_no":["HW0000000001"]})"),
        frameText(R"({"trans_type":{"901":1}}        )"),
        frameText(R"({"trans_type":926,"psam_no":"HW0000000001","trace":[]})"),
    };
    for (const auto& frame : frames) {
        // A fresh connection for each frame, since the host is expected to close the one before.
        simtest::HostClient client(host.trade().port());
        ASSERT_TRUE(client.send(frame));
        EXPECT_FALSE(client.answer()) << std::string(frame.begin(), frame.end());
    }
    EXPECT_EQ(state(), before);
    EXPECT_EQ(sale(kNextTrace).value("return_code", ""), HostCode::kApproved);
}

struct UntrustedCase {
    const char* name;
    const char* field;
    Json value;
    Mac mac;
    const char* answer;  // the return code, or nullptr when the connection closes unanswered
};

TEST_F(UntrustedFrameTest, EachUntrustedFrameIsClosedOrRefusedAndChangesNothing) {
    const Json bigUnsigned = static_cast<uint64_t>(18'446'744'073'709'551'615ULL);
    // Right-MAC rows show what the field alone causes. 4294968197 is 2^32 + 901, which would
    // become sale type 901 if cut to 32 bits, and 2147483648 is 2^31, one past a signed 32-bit
    // trace. A negative trace gives a format error with a right MAC but a bad-MAC answer with a
    // wrong one, so the MAC has to be judged before the trace's range.
    const std::vector<UntrustedCase> cases = {
        {"type as text that is no number", "trans_type", "sale", Mac::Right, nullptr},
        {"type as an object", "trans_type", Json::object(), Mac::Right, nullptr},
        {"type as an array", "trans_type", Json::array({901}), Mac::Right, nullptr},
        {"type as null", "trans_type", nullptr, Mac::Right, nullptr},
        {"type as a fraction", "trans_type", 901.5, Mac::Right, nullptr},
        {"type past an int that wraps to a sale", "trans_type", 4'294'968'197LL, Mac::Right, nullptr},
        {"negative type", "trans_type", -901, Mac::Right, nullptr},
        {"serial as a number", "psam_no", 1, Mac::Right, nullptr},
        {"serial as an array", "psam_no", Json::array({CardRequests::kSerial}), Mac::Right, nullptr},
        {"serial as null", "psam_no", nullptr, Mac::Right, nullptr},
        {"trace as text that is no number", "trace", "four", Mac::Right, nullptr},
        {"trace as an object", "trace", Json::object(), Mac::Right, nullptr},
        {"trace as a fraction", "trace", 4.5, Mac::Right, nullptr},
        {"trace past 64 bits signed", "trace", bigUnsigned, Mac::Right, nullptr},
        {"trace past the phone's width", "trace", 2'147'483'648LL, Mac::Right, HostCode::kFormatError},
        {"negative trace", "trace", -1, Mac::Right, HostCode::kFormatError},
        {"highest trace, wrong MAC", "trace", sim::TradeService::kMaxTrace, Mac::Wrong, HostCode::kBadMac},
        {"negative trace, wrong MAC", "trace", -5, Mac::Wrong, HostCode::kBadMac},
        {"batch moved on, wrong MAC", "lBatchNo", "000777", Mac::Wrong, HostCode::kBadMac},
        {"card as a number, wrong MAC", "pan", 6222021234567890128LL, Mac::Wrong, HostCode::kBadMac},
        {"amount as an array, wrong MAC", "amount", Json::array({100}), Mac::Wrong, HostCode::kBadMac},
        {"a signature, wrong MAC", "image", "00", Mac::Wrong, HostCode::kBadMac},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row, so a change is reported under the row that made it.
        const HostState before = state();
        Json fields = CardRequests::trade(requests.stripe(normal, normal.pin), 901, kNextTrace, 100);
        // Set before the row's own value, so that the "psam_no" rows replace it.
        fields["psam_no"] = CardRequests::kSerial;
        fields[row.field] = row.value;
        const auto answer = host.tradeService().respond(framed(fields, row.mac));
        if (!row.answer) {
            EXPECT_FALSE(answer.body);
            EXPECT_TRUE(answer.close);
        } else {
            ASSERT_TRUE(answer.body);
            // The reply ends in its own eight-byte MAC, which must come off before the text is
            // parsed.
            const auto reply = simtest::phoneReads(Bytes(answer.body->begin(), answer.body->end() - 8));
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->value("return_code", ""), row.answer);
        }
        EXPECT_EQ(state(), before);
    }
    // Every row has used trace 4 or tried to alter it; approval now shows that none of them
    // claimed it.
    EXPECT_EQ(sale(kNextTrace).value("return_code", ""), HostCode::kApproved);
}

// A reversal naming a trade the host has not seen leaves a note that refuses the trade when
// it comes; one whose MAC fails must not, or anyone could refuse a terminal's next sale.
TEST_F(UntrustedFrameTest, ReversalWithAWrongMacLeavesNoNoteAhead) {
    Json reversal = CardRequests::trade({{"old_trace", kUnseenTrace}, {"old_trans_type", 901}}, 904, kNextTrace, -1);
    reversal["psam_no"] = CardRequests::kSerial;
    const HostState before = state();
    const auto answer = host.tradeService().respond(framed(reversal, Mac::Wrong));
    ASSERT_TRUE(answer.body);
    EXPECT_EQ(state(), before);
    // Pins the starting value: two equal snapshots would also match if both lookups had come back
    // Unknown.
    EXPECT_EQ(before.reversalNoted, sim::HostJournal::Ahead::No);
    // Sent under trace 9, the one the reversal named, because a note left behind would refuse
    // exactly this sale.
    EXPECT_EQ(sale(kUnseenTrace).value("return_code", ""), HostCode::kApproved);
}

}  // namespace
