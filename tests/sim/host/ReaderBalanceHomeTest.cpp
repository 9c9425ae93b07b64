// The balance a tapped card holds on the emulated reader is the one booked by the payment host
// that reader is wired to: with two hosts in one process each answers for its own reader, and a
// reader whose host is gone counts for itself.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/host/PaymentHost.h"
#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/ReaderTlv.h"
#include "sim/support/TestCards.h"

namespace {

using platform::Bytes;
using sim::ReaderTlv;

constexpr uint8_t kTapApprovedOffline = 0x00;
constexpr uint8_t kTapDeclined = 0x01;

// Keeps the last answer the reader sends.
class TapAnswer : public sim::AnswerChannel {
public:
    void sendProgress(const Bytes&) override {}
    void sendAnswer(const Bytes& body) override {
        std::lock_guard lock(mutex_);
        last_ = body;
    }
    Bytes last() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    mutable std::mutex mutex_;
    Bytes last_;
};

Bytes bcdCents(int64_t cents) {
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012" PRId64, cents);
    return ReaderTlv::hex(digits);
}

// What the normal card decides when tapped for `cents` on the reader (FF71); none when the
// reader answers no decision.
std::optional<uint8_t> tapDecision(sim::ReaderCommandHandler& reader, int64_t cents) {
    reader.presentCard(sim::ReaderCard::contactless());
    Bytes body;
    for (const Bytes& item : {ReaderTlv::encode("9c", {0x00}), ReaderTlv::encode("9f02", bcdCents(cents)),
                              ReaderTlv::encode("9a", ReaderTlv::hex("260102")),
                              ReaderTlv::encode("9f21", ReaderTlv::hex("030405"))})
        body.insert(body.end(), item.begin(), item.end());
    Bytes command{0xFF, 0x81, 0x20, 0x06, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    command.insert(command.end(), body.begin(), body.end());
    command.push_back(0x00);

    auto channel = std::make_shared<TapAnswer>();
    reader.handleData(command, channel);
    const Bytes answer = channel->last();
    if (answer.size() < 2 || answer[answer.size() - 2] != 0x90 || answer.back() != 0x00) return std::nullopt;
    const auto decision = ReaderTlv::valueOf(ReaderTlv::parseMap(Bytes(answer.begin(), answer.end() - 2)), "FF71");
    if (!decision || decision->size() != 1) return std::nullopt;
    return decision->front();
}

const std::string& cardNumber() { return sim::TestCards::normal().pan; }

TEST(ReaderBalanceHomeTest, TwoHostsInOneProcessEachAnswerForTheirOwnReader) {
    sim::PaymentHost first;
    sim::PaymentHost second;
    ASSERT_TRUE(first.cards().setBalance(cardNumber(), 300));
    ASSERT_TRUE(second.cards().setBalance(cardNumber(), 500));
    sim::ReaderCommandHandler firstReader;
    sim::ReaderCommandHandler secondReader;
    firstReader.setCardBalanceHome(first.cards().balanceHome());
    secondReader.setCardBalanceHome(second.cards().balanceHome());

    EXPECT_EQ(tapDecision(firstReader, 400), kTapDeclined) << "the first host books 3.00 on the card";
    EXPECT_EQ(tapDecision(secondReader, 400), kTapApprovedOffline) << "the second host books 5.00 on the card";
    EXPECT_EQ(tapDecision(firstReader, 300), kTapApprovedOffline);
    EXPECT_EQ(tapDecision(secondReader, 200), kTapDeclined) << "4.00 of its 5.00 wait on the reader for upload";
}

TEST(ReaderBalanceHomeTest, AReaderWhoseHostIsGoneCountsForItself) {
    sim::ReaderCommandHandler reader;
    {
        sim::PaymentHost host;
        ASSERT_TRUE(host.cards().setBalance(cardNumber(), 300));
        reader.setCardBalanceHome(host.cards().balanceHome());
        EXPECT_EQ(tapDecision(reader, 400), kTapDeclined);
    }
    EXPECT_EQ(tapDecision(reader, 400), kTapApprovedOffline) << "the card's opening balance, less no tap approved";
}

}  // namespace
