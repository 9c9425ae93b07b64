// How the reader takes a card: the card wait's prompt names only the ways it asks for, a card
// presented another way is refused at once, and a tap is decided by the card itself (declined
// when expired or past what it holds, sent online when its issuer stopped its offline use).
#include <gtest/gtest.h>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/TestCards.h"
#include "support/CommandFrames.h"

using namespace sim;
using namespace readertest;

namespace {

constexpr uint8_t kStripeAndChip = 0x03;

Bytes waitFrame(uint8_t kinds) {
    return frame(0x01, 0x01, 0x00, join({tlv("ff06", {50}), tlv("ff4e", {kinds}), tlv("9f02", hex("000000002000"))}));
}

Bytes tapFrame(const std::string& amountBcd) {
    return frame(0x81, 0x20, 0x06, join({tlv("9c", {0x00}), tlv("9f02", hex(amountBcd)), tlv("9a", hex("261216"))}));
}

class ReaderCardWaysTest : public ::testing::Test {
protected:
    // The command's channel: its answer is there once given.
    std::shared_ptr<CommandChannel> send(const Bytes& command) {
        auto channel = std::make_shared<CommandChannel>();
        handler->handleData(command, channel);
        return channel;
    }
    Bytes tapResult(const ReaderCard& card, const std::string& amountBcd) {
        handler->presentCard(card);
        const auto answers = send(tapFrame(amountBcd))->answers();
        return answers.empty() ? Bytes{} : itemsOf(answers.back())[hex("FF71")];
    }

    std::shared_ptr<ReaderCommandHandler> handler = std::make_shared<ReaderCommandHandler>();
};

TEST_F(ReaderCardWaysTest, TheCardPromptNamesOnlyTheWaysTheWaitTakes) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x07, "请刷卡 / 插卡 / 挥卡"}, {0x03, "请刷卡 / 插卡"}, {0x01, "请刷卡"}, {0x04, "请挥卡"}, {0x06, "请插卡 / 挥卡"}};
    for (const auto& [kinds, prompt] : cases) {
        SCOPED_TRACE(prompt);
        const auto waiting = send(waitFrame(kinds));
        ASSERT_TRUE(waiting->answers().empty());
        EXPECT_EQ(handler->screen(), (std::vector<std::string>{"金额: 20.00", prompt}));
        EXPECT_TRUE(handler->pressCancelKey());
    }
}

// Tapped while the wait asks for stripe or chip, the card ends the wait at once with 8E 50 and
// the display says why. The next wait is not refused for the card tapped before: it waits for
// the card presented next, and takes it inserted.
TEST_F(ReaderCardWaysTest, ACardPresentedAnotherWayIsRefusedAtOnce) {
    const auto waiting = send(waitFrame(kStripeAndChip));
    handler->presentCard(ReaderCard::contactless());
    ASSERT_EQ(waiting->answers().size(), 1u) << "answered as the card was tapped";
    EXPECT_EQ(statusOf(waiting->answers()[0]), "8E50");
    EXPECT_EQ(handler->screen(), (std::vector<std::string>{"金额: 20.00", "不支持挥卡", "请刷卡 / 插卡"}));

    const auto next = send(waitFrame(kStripeAndChip));
    EXPECT_TRUE(next->answers().empty());
    EXPECT_EQ(handler->screen(), (std::vector<std::string>{"金额: 20.00", "请刷卡 / 插卡"}));
    handler->typePin("123456");
    EXPECT_TRUE(next->answers().empty()) << "only a card presented ends the wait";
    handler->presentCard(ReaderCard::chip());
    ASSERT_EQ(next->answers().size(), 1u);
    EXPECT_EQ(itemsOf(next->answers()[0])[hex("FF4E")], Bytes{0x02});
}

TEST_F(ReaderCardWaysTest, TheTappedCardDecidesOffline) {
    constexpr uint8_t kApproved = 0x00, kDeclined = 0x01, kOnline = 0x02;
    struct Case {
        const TestCard& card;
        const char* amount;
        uint8_t result;
    } cases[] = {
        {TestCards::normal(), "000000002000", kApproved},
        {TestCards::lost(), "000000002000", kOnline},
        {TestCards::expired(), "000000002000", kDeclined},
        {TestCards::lowBalance(), "000000002000", kDeclined},
        {TestCards::lowBalance(), "000000000800", kApproved},
        // 2.00 left on it now.
        {TestCards::lowBalance(), "000000000300", kDeclined},
        {TestCards::lowBalance(), "000000000200", kApproved},
    };
    size_t approved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card.name + " " + c.amount);
        EXPECT_EQ(tapResult(ReaderCard::contactless(c.card), c.amount), Bytes{c.result});
        if (c.result == kApproved) ++approved;
        EXPECT_EQ(handler->offlineRecords().size(), approved) << "a record only for an approval";
    }
}

}  // namespace
