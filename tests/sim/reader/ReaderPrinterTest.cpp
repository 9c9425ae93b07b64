// The emulated reader's printer through the print command: every copy asked for, paper that
// runs out at a given copy and comes back, and a reader built without a printer.
#include <gtest/gtest.h>

#include "sim/reader/ReaderCommandHandler.h"
#include "support/CommandFrames.h"

using namespace sim;
using namespace readertest;

namespace {

// An 8-byte head stands before the content, its last byte the content's length, so content must be
// at most 255 bytes.
Bytes line(uint8_t position, uint8_t type, const Bytes& content) {
    return join({Bytes{0x1B, 0x04, position, type, 0x00, 0x00, 0x00, static_cast<uint8_t>(content.size())}, content});
}

Bytes print(uint8_t copies) {
    const Bytes lines = join({line(1, 0, platform::bytesFromString("MERCHANT COPY")), line(0, 2, hex("0A0B"))});
    return frame(0x0B, 0x03, 0x00, join({tlv("ff11", {copies}), tlv("ff12", lines)}));
}

Bytes send(ReaderCommandHandler& handler, const Bytes& command) {
    auto channel = std::make_shared<CommandChannel>();
    handler.handleData(command, channel);
    const auto answers = channel->answers();
    return answers.empty() ? Bytes{} : answers.back();
}

TEST(ReaderPrinterTest, PrintsTheWholeListOncePerCopy) {
    ReaderCommandHandler handler;
    for (uint8_t copies : {0, 1, 3}) {
        // Slips add up over the handler's life, so each round is measured from its own start. 0
        // copies succeeds and adds none, and the loop leaves 0 + 1 + 3 = 4 slips.
        const size_t before = handler.printedSlips().size();
        EXPECT_EQ(send(handler, print(copies)), hex("9000"));
        ASSERT_EQ(handler.printedSlips().size(), before + copies);
    }
    // The type 2 content is kept as lower-case hex text, 0A 0B becoming "0a0b", while the type 0
    // content is kept as its characters.
    const ReaderCommandHandler::Slip expected = {{1, 0, 0, 0, "MERCHANT COPY"}, {0, 2, 0, 0, "0a0b"}};
    for (const auto& slip : handler.printedSlips()) EXPECT_EQ(slip, expected);
}

TEST(ReaderPrinterTest, PaperRunsOutAtTheKthCopyAndStaysOutUntilItIsBack) {
    struct Case {
        int k;
        std::vector<uint8_t> commands;  // copy counts of the print commands in turn
        std::vector<std::string> statuses;
        size_t printed;
    };
    // k counts copies from 1. With k = 3 and two commands of 2, copies 1 and 2 print and copy 3
    // finds no paper, so the second command fails and 2 slips remain. With k = 5 the four copies
    // never reach it.
    const Case cases[] = {
        {1, {2}, {"8E31"}, 0},
        {2, {2}, {"8E31"}, 1},                 // the second copy of one command finds no paper
        {3, {2, 2}, {"9000", "8E31"}, 2},      // counted across commands
        {3, {1, 1, 1, 1}, {"9000", "9000", "8E31", "8E31"}, 2},
        {5, {2, 2}, {"9000", "9000"}, 4},
    };
    for (const auto& c : cases) {
        ReaderCommandHandler handler;
        handler.paperOutAtCopy(c.k);
        for (size_t i = 0; i < c.commands.size(); ++i)
            EXPECT_EQ(statusOf(send(handler, print(c.commands[i]))), c.statuses[i]) << "k " << c.k << " command " << i;
        EXPECT_EQ(handler.printedSlips().size(), c.printed) << "k " << c.k;
    }

    ReaderCommandHandler handler;
    handler.paperOutAtCopy(2);
    EXPECT_EQ(statusOf(send(handler, print(2))), "8E31");
    handler.setPaperOut(false);  // paper back: the whole list prints again in every copy
    EXPECT_EQ(statusOf(send(handler, print(2))), "9000");
    // One copy from before the paper ran out and two from after it came back.
    EXPECT_EQ(handler.printedSlips().size(), 3u);
}

TEST(ReaderPrinterTest, AReaderWithoutAPrinterRefusesThePrintCommand) {
    ReaderCommandHandler::Config config;
    // Clears the printer bit and leaves the other capabilities as they are; the cast is there
    // because ~ works on a promoted int.
    config.capabilities &= static_cast<uint8_t>(~ReaderCommandHandler::kPrinterBit);
    ReaderCommandHandler handler(config);
    EXPECT_EQ(send(handler, print(1)), hex("8E13"));
    EXPECT_TRUE(handler.printedSlips().empty());
}

TEST(ReaderPrinterTest, AMalformedLineListPrintsNothing) {
    ReaderCommandHandler handler;
    // The length byte says 9 but 5 bytes follow. Two copies are asked for, so the list has to be
    // refused before the first one is printed.
    const Bytes cut = join({Bytes{0x1B, 0x04, 0, 0, 0, 0, 0x00, 0x09}, platform::bytesFromString("SHORT")});
    EXPECT_EQ(send(handler, frame(0x0B, 0x03, 0x00, join({tlv("ff11", {2}), tlv("ff12", cut)}))), hex("8E01"));
    EXPECT_TRUE(handler.printedSlips().empty());
}

}  // namespace
