// The contactless offline records through the record commands: a tap approved offline and
// preloaded records are counted, read latest first and deleted; reads and deletes that the
// reader fails.
#include <gtest/gtest.h>

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/support/ChipCryptogram.h"
#include "sim/support/TestCards.h"
#include "support/CommandFrames.h"

using namespace sim;
using namespace readertest;

namespace {

const Bytes kCount = frame(0x81, 0x23, 0x00);
// Index 1 is the latest record and higher ones go back in time; 0 also means the latest.
Bytes read(uint8_t index) { return frame(0x81, 0x21, index); }
Bytes erase(uint8_t index) { return frame(0x81, 0x22, index); }

class ReaderOfflineRecordsTest : public ::testing::Test {
protected:
    Bytes send(const Bytes& command) {
        auto channel = std::make_shared<CommandChannel>();
        handler.handleData(command, channel);
        const auto answers = channel->answers();
        return answers.empty() ? Bytes{} : answers.back();
    }
    // A missing tag reads as empty bytes, so an answer without the item fails the comparison
    // instead of throwing.
    Bytes count() { return itemsOf(send(kCount))[hex("FF77")]; }
    Bytes amountAt(uint8_t index) { return itemsOf(send(read(index)))[hex("9F02")]; }

    ReaderCommandHandler handler;
};

TEST_F(ReaderOfflineRecordsTest, PreloadedRecordsAreCountedReadLatestFirstAndDeleted) {
    // Preloaded record n has the amount n x 100: 1200 for the latest, record 12, and 100 for the
    // oldest.
    handler.loadOfflineRecords(12);
    EXPECT_EQ(count(), hex("12"));  // one BCD byte
    EXPECT_EQ(amountAt(1), hex("000000001200"));
    EXPECT_EQ(amountAt(0), hex("000000001200"));
    EXPECT_EQ(amountAt(12), hex("000000000100"));
    EXPECT_EQ(statusOf(send(read(13))), "8E22");

    EXPECT_EQ(statusOf(send(erase(0))), "9000");  // the latest
    // Deleting the latest moved the rest up by one, so record 1, at index 12 before, is now at 11.
    // Records 11 to 2 remain, which is why index 1 then gives 1100 and index 10 gives 200.
    EXPECT_EQ(statusOf(send(erase(11))), "9000");  // now the oldest
    EXPECT_EQ(count(), hex("10"));
    EXPECT_EQ(amountAt(1), hex("000000001100"));
    EXPECT_EQ(amountAt(10), hex("000000000200"));
    EXPECT_EQ(statusOf(send(erase(11))), "8E22");
}

// A record carries the card's data and an offline certificate that the host can check.
TEST_F(ReaderOfflineRecordsTest, ATapApprovedOfflineStoresARecordWithAVerifiableCertificate) {
    handler.presentCard(ReaderCard::contactless(TestCards::lowBalance()));
    const Bytes tap = frame(0x81, 0x20, 0x06,
                            join({tlv("9c", {0x00}), tlv("9f02", hex("000000000800")), tlv("9a", hex("260102")),
                                  tlv("9f21", hex("030405"))}));
    EXPECT_EQ(itemsOf(send(tap))[hex("FF71")], Bytes{0x00});
    EXPECT_EQ(count(), hex("01"));

    const auto answer = itemsOf(send(read(1)));
    EXPECT_EQ(answer.at(hex("FF03")), platform::bytesFromString(TestCards::lowBalance().pan));
    EXPECT_EQ(answer.at(hex("5F34")), platform::bytesFromString("01"));
    EXPECT_EQ(answer.at(hex("9F02")), hex("000000000800"));
    const auto record = ReaderTlv::parse(answer.at(hex("FF74")));
    ASSERT_TRUE(record);
    ChipCryptogram::TagValues values;
    // The certificate is recomputed from the record's own values, keyed by tag in upper-case hex
    // because the lookups below spell them that way.
    for (const auto& item : *record) values[upperHex(item.tag)] = item.value;
    EXPECT_EQ(values.at("9A"), hex("260102"));
    EXPECT_EQ(values.at("9F21"), hex("030405"));
    // In EMV, 40 in this tag marks a transaction certificate, the card's offline approval.
    EXPECT_EQ(values.at("9F27"), hex("40"));
    EXPECT_EQ(ChipCryptogram::requestCryptogram(TestCards::lowBalance().pan, values), values.at("9F26"));
}

TEST_F(ReaderOfflineRecordsTest, AFailedReadOrDeleteLeavesTheRecordsAsTheyWere) {
    handler.loadOfflineRecords(2);
    // Each of the three is aimed at one command, so the read, the delete and the count fail in
    // their own way and none uses up another's.
    handler.addFault(CommandFault::Refusal, CommandTarget::recordRead());
    handler.addScriptedAnswer(CommandTarget::recordDelete(), hex("8E22"));
    handler.addFault(CommandFault::CancelledOnReader, CommandTarget::recordCount());
    EXPECT_EQ(send(read(1)), hex("6985"));
    EXPECT_EQ(send(erase(1)), hex("8E22"));
    EXPECT_EQ(send(kCount), hex("8E11"));
    // Looks at the store directly, without a command, so the two records are confirmed before the
    // count command is tried again.
    EXPECT_EQ(handler.offlineRecords().size(), 2u);
    EXPECT_EQ(count(), hex("02"));  // each fault is used once
    EXPECT_EQ(statusOf(send(erase(1))), "9000");
    EXPECT_EQ(count(), hex("01"));
}

}  // namespace
