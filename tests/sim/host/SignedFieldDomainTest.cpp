// Every number of a signed request against its field's range, and trade types the host does
// not offer: a request with a number outside its range, or of an unknown type, is refused
// before anything of it is noted or moved; the numbers at the ends of their ranges are taken.
// The journal is the money oracle: each card's net debit, the trades, the terminal's trace.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "sim/host/FieldDomains.h"
#include "sim/host/HostCode.h"
#include "sim/host/PaymentHost.h"
#include "support/CardRequests.h"

namespace {

using platform::Json;
using sim::FieldDomains;
using sim::HostCode;
using sim::TestCards;
using simtest::CardRequests;

// Replaces one field of an otherwise approvable signed request per case and checks both the answer
// and what the journal holds afterwards. request() builds the fields, the test overwrites one, and
// code() sends them and takes out the return code. A refused request must leave balances, trades
// and the terminal's trace untouched, and a normal sale must still succeed after it; for any other
// answer only the noted trace is checked. Each case runs on a fresh fixture with its own host, so
// the expected figures start from zero.
constexpr const char* kPayee = "6222021234567890144";
constexpr int kUnknownType = 913;
// Shared by the altered request and the sale that follows a refusal; the sale can use it again
// because a refused request notes no trace.
constexpr int64_t kTrace = 7;

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct FieldCase {
    const char* name;
    int transType;
    const char* field;
    // Kept as Json so that a row can carry either a 64-bit integer or an amount written as text.
    Json value;
    const char* code;  // the answer; "30" and "40" move and note nothing
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const FieldCase& field, std::ostream* out) { *out << field.name; }

class SignedFieldDomainTest : public ::testing::TestWithParam<FieldCase> {
protected:
    void SetUp() override {
        host.serveMessages();
        ASSERT_TRUE(host.start(0, 0));
    }

    // A request of that type that the host would approve as it stands.
    Json request(int transType) const {
        const auto& card = TestCards::normal();
        Json fields = CardRequests::trade(requests.stripe(card, card.pin), transType, kTrace, 1234);
        if (transType == 914) fields["account2"] = kPayee;
        if (transType == 929) {
            fields["business_code"] = "5000000012";
            fields["addi_amount"] = CardRequests::cents(0);
        }
        // A 906 request is built afresh, so the card fields made above are dropped; both versions
        // start at 0 and a case overrides one.
        if (transType == 906) fields = CardRequests::trade({{"EMVParaVer", 0}, {"EMVKeyVer", 0}}, 906, kTrace, -1);
        return fields;
    }
    // A missing answer gives an empty string, which matches no expected code, so the case fails
    // instead of reading an empty result.
    std::string code(const Json& fields) const {
        return requests.send(fields).value_or(Json::object()).value("return_code", "");
    }
    int64_t netDebit(const std::string& card) { return host.journal().netDebit(card); }
    // A failed read gives -1 and a terminal without an entry gives 0, so a broken journal can't
    // pass for an unnoted trace.
    int64_t notedTrace() {
        const auto states = host.journal().terminalStates();
        if (states.failed()) return -1;
        for (const auto& state : *states)
            if (state.serial == CardRequests::kSerial) return state.trace;
        return 0;
    }

    // Must stay declared before requests, which is built from it and destroyed first.
    sim::PaymentHost host;
    CardRequests requests{host};
};

TEST_P(SignedFieldDomainTest, ANumberOutsideItsRangeOrAnUnknownTypeMovesAndNotesNothing) {
    const FieldCase& field = GetParam();
    Json fields = request(field.transType);
    fields[field.field] = field.value;
    EXPECT_EQ(code(fields), field.code);
    // Copied into a string so that the comparisons below are by text, not by pointer.
    const std::string answered = field.code;
    // Only these two codes mean nothing was noted. A decline such as insufficient funds takes this
    // branch too: its trace is noted although the trade was refused.
    if (answered != HostCode::kFormatError && answered != HostCode::kUnservedTrade) {
        // Compared with the trace actually sent, since the TraceLast case replaces kTrace with the
        // highest one.
        EXPECT_EQ(notedTrace(), fields.value("trace", int64_t{0})) << "taken";
        return;
    }
    EXPECT_EQ(netDebit(TestCards::normal().pan), 0);
    EXPECT_EQ(netDebit(kPayee), 0);
    EXPECT_TRUE(host.journal().trades().empty());
    EXPECT_EQ(notedTrace(), 0) << "its trace is not noted";
    // A refused request must also leave no mark against the trade it names, which could otherwise
    // affect that trade when it arrives later.
    if (std::string(field.field) == "old_trace" && field.value.is_number_integer()) {
        const int64_t named = field.value.get<int64_t>();
        EXPECT_EQ(host.journal().reversedAhead(CardRequests::kSerial, "000001", named), sim::HostJournal::Ahead::No);
        EXPECT_EQ(host.journal().queryMissed(CardRequests::kSerial, "000001", named), sim::HostJournal::Ahead::No);
    }
    // The card's balance is readable still: its next sale is approved and moves its amount.
    EXPECT_EQ(code(request(901)), HostCode::kApproved);
    // Exactly one sale's amount: the refused request added nothing to it and took nothing from it.
    EXPECT_EQ(netDebit(TestCards::normal().pan), 1234);
}

// The whole opening balance: had the unknown type debited it, the following sale of 1234 would
// find no money left.
const std::string kBalanceText = CardRequests::cents(TestCards::normal().openingBalance);

// Limits are tested as pairs, the last value taken and the first one refused, such as kMaxTrace
// and kMaxTrace + 1. The unknown-type rows also fix the order of checks: a negative amount answers
// kFormatError, and only an amount in range gets as far as kUnservedTrade. INT_MAX is widened
// before 1 is added, because the sum would overflow an int.
INSTANTIATE_TEST_SUITE_P(
    Fields, SignedFieldDomainTest,
    ::testing::Values(
        FieldCase{"TraceZero", 914, "trace", 0, HostCode::kFormatError},
        FieldCase{"TracePastTheLast", 914, "trace", FieldDomains::kMaxTrace + 1, HostCode::kFormatError},
        FieldCase{"TraceLeast64", 914, "trace", INT64_MIN, HostCode::kFormatError},
        FieldCase{"TraceLast", 914, "trace", FieldDomains::kMaxTrace, HostCode::kApproved},
        FieldCase{"OldTraceNegative", 914, "old_trace", -1, HostCode::kFormatError},
        FieldCase{"OldTraceLeast64", 904, "old_trace", INT64_MIN, HostCode::kFormatError},
        FieldCase{"OldTracePastTheLast", 915, "old_trace", FieldDomains::kMaxTrace + 1, HostCode::kFormatError},
        FieldCase{"OldTraceNone", 914, "old_trace", 0, HostCode::kApproved},
        FieldCase{"OldTraceLast", 914, "old_trace", FieldDomains::kMaxTrace, HostCode::kApproved},
        FieldCase{"BatchNegative", 901, "lBatchNo", -1, HostCode::kFormatError},
        FieldCase{"BatchOfSevenDigits", 901, "lBatchNo", FieldDomains::kMaxBatch + 1, HostCode::kFormatError},
        FieldCase{"BatchZero", 901, "lBatchNo", 0, HostCode::kApproved},
        FieldCase{"BatchLast", 901, "lBatchNo", FieldDomains::kMaxBatch, HostCode::kApproved},
        FieldCase{"AmountNegative", 914, "amount", -500000, HostCode::kFormatError},
        FieldCase{"AmountLeast64", 901, "amount", INT64_MIN, HostCode::kFormatError},
        FieldCase{"AmountOfThirteenDigits", 914, "amount", FieldDomains::kMaxAmount + 1, HostCode::kFormatError},
        FieldCase{"AmountOfTwelveNines", 914, "amount", FieldDomains::kMaxAmount, HostCode::kInsufficientFunds},
        FieldCase{"AmountOfOneCent", 914, "amount", 1, HostCode::kApproved},
        FieldCase{"AdditionalAmountNegative", 929, "addi_amount", -1, HostCode::kFormatError},
        FieldCase{"AdditionalAmountOfThirteenDigits", 929, "addi_amount", FieldDomains::kMaxAmount + 1,
                  HostCode::kFormatError},
        FieldCase{"AdditionalAmountOfTwelveNines", 929, "addi_amount", FieldDomains::kMaxAmount, HostCode::kApproved},
        FieldCase{"ImageLengthNegative", 901, "imageLen", -1, HostCode::kFormatError},
        FieldCase{"ImageLengthMost64", 901, "imageLen", INT64_MAX, HostCode::kFormatError},
        FieldCase{"AidVersionNegative", 906, "EMVParaVer", -1, HostCode::kFormatError},
        FieldCase{"KeyVersionPastAnInt", 906, "EMVKeyVer", int64_t{INT_MAX} + 1, HostCode::kFormatError},
        FieldCase{"UnknownTypeCrediting", kUnknownType, "amount", -500000, HostCode::kFormatError},
        FieldCase{"UnknownTypeLeast64", kUnknownType, "amount", INT64_MIN, HostCode::kFormatError},
        FieldCase{"UnknownTypeDebiting", kUnknownType, "amount", 1234, HostCode::kUnservedTrade},
        FieldCase{"UnknownTypeOfTheBalance", kUnknownType, "amount", kBalanceText, HostCode::kUnservedTrade}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
