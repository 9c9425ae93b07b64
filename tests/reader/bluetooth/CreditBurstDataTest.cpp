/*
 * Feeds hand-built burst events to CreditBurstData and checks the transmit size and credit that
 * result, then checks how a firmware revision string splits into version fields. An event holds a
 * status, the command 0x24, a big-endian MTU and a credit count. The first accepted event replaces
 * the inactive defaults, and a later one adds to the credit.
 */
#include "reader/bluetooth/CreditBurstData.h"

#include <gtest/gtest.h>

#include "reader/bluetooth/BLEClientDriverSpeedupByVendor.h"

using platform::Bytes;
using pos::CreditBurstData;

TEST(CreditBurstDataTest, FirstBurstEventActivatesTheScheme) {
    CreditBurstData data;
    EXPECT_EQ(data.transmitSize(), 20u);
    // Until an event is accepted the credit scheme is inactive, so sending needs no credit.
    EXPECT_TRUE(data.canSendCreditBurstTransmit());
    EXPECT_TRUE(data.canDisconnect());
    data.decodeCreditBurstTransmitEvent(Bytes{0x00, 0x24, 0x00, 0xB9, 0x05});
    EXPECT_EQ(data.transmitSize(), 182u);  // MTU 185 less 3
    EXPECT_EQ(data.credit(), 5u);
    EXPECT_EQ(data.maxCredit(), 5u);
    // A later grant adds to what is left, 5 + 2 = 7, while maxCredit stays 5, so it is no ceiling
    // on the credit.
    data.decodeCreditBurstTransmitEvent(Bytes{0x00, 0x24, 0x00, 0xB9, 0x02});
    EXPECT_EQ(data.credit(), 7u);
    EXPECT_EQ(data.maxCredit(), 5u);
}

TEST(CreditBurstDataTest, AFirstEventWithoutCreditBlocksSendingButNotDisconnect) {
    CreditBurstData data;
    // A grant of zero is still a valid event: it activates the scheme with nothing to spend, which
    // differs from the inactive state, where sending is free.
    data.decodeCreditBurstTransmitEvent(Bytes{0x00, 0x24, 0x00, 0x17, 0x00});
    EXPECT_FALSE(data.canSendCreditBurstTransmit());
    EXPECT_TRUE(data.canDisconnect());
    data.decodeCreditBurstTransmitEvent(Bytes{0x00, 0x24, 0x00, 0x17, 0x03});
    EXPECT_TRUE(data.canSendCreditBurstTransmit());
}

// Events that carry no usable credit must change nothing, and short ones must not be read past
// their end (the sanitizers catch that).
TEST(CreditBurstDataTest, MalformedEventsChangeNothing) {
    struct Case {
        const char* name;
        Bytes event;
    };
    const Case cases[] = {
        {"empty", Bytes{}},
        {"status and command only", Bytes{0x00, 0x24}},
        {"four bytes", Bytes{0x00, 0x24, 0x00, 0xB9}},
        {"failure status", Bytes{0x01, 0x24, 0x00, 0xB9, 0x05}},
        {"other command", Bytes{0x00, 0x25, 0x00, 0xB9, 0x05}},
        {"MTU 2", Bytes{0x00, 0x24, 0x00, 0x02, 0x05}},
        {"MTU 0", Bytes{0x00, 0x24, 0x00, 0x00, 0x05}},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps one wrongly accepted event from affecting the next.
        CreditBurstData data;
        data.decodeCreditBurstTransmitEvent(c.event);
        EXPECT_EQ(data.transmitSize(), 20u) << c.name;
        EXPECT_EQ(data.credit(), CreditBurstData::kInactiveCredit) << c.name;
        EXPECT_TRUE(data.canSendCreditBurstTransmit()) << c.name;
    }
    CreditBurstData data;
    data.decodeCreditBurstTransmitEvent(Bytes{0x00, 0x24, 0x00, 0x03, 0x01});
    EXPECT_EQ(data.transmitSize(), 0u);  // MTU 3 is the smallest accepted
    std::vector<uint8_t> longEvent{0x00, 0x24, 0x00, 0x20, 0x04};
    // Bytes after the fifth are ignored, so the padding leaves the credit at 4.
    longEvent.resize(20, 0xEE);
    CreditBurstData tolerant;
    tolerant.decodeCreditBurstTransmitEvent(longEvent);
    EXPECT_EQ(tolerant.credit(), 4u);
}

TEST(CreditBurstDataTest, FirmwareRevisionFields) {
    using Vendor = pos::BLEClientDriverSpeedupByVendor;
    struct Case {
        const char* revision;
        pos::BLEDeviceInfo::FirmwareVersion version;
    };
    // In "2a1f 1.0", 0x2A is 001 01010, giving 1 and 10, and 0x1F gives 1 and 15; lower case is
    // accepted and text after the fourth character is ignored.
    const Case cases[] = {
        {"A935", {5, 9, 3, 5}},      // b0 = 0xA9: 101 01001; b1 = 0x35
        {"2a1f 1.0", {1, 10, 1, 15}},
        {"FFFF", {7, 31, 15, 15}},
        {"A93", {0, 0, 0, 0}},       // shorter than four bytes
        {"", {0, 0, 0, 0}},
        {"ZZ35", {0, 0, 0, 0}},      // not hexadecimal
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vendor::parseFirmware(platform::bytesFromString(c.revision)), c.version) << c.revision;
}
