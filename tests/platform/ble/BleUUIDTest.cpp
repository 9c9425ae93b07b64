/*
 * Checks the text, byte and generated forms of BleUUID against fixed expectations. Each case goes
 * through the public parsing and printing calls, so the tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/ble/BleUUID.h"

using platform::BleUUID;

TEST(BleUUIDTest, ParsesAndPrintsEachForm) {
    struct Case {
        const char* text;
        const char* printed;
        size_t bytes;
    };
    const Case cases[] = {
        {"180A", "180A", 2},
        {"2a26", "2A26", 2},
        {"0000180A", "0000180A", 4},
        {"49535343-fe7d-4ae5-8fa9-9fafd205e455", "49535343-FE7D-4AE5-8FA9-9FAFD205E455", 16},
    };
    for (const auto& c : cases) {
        auto uuid = BleUUID::fromString(c.text);
        ASSERT_TRUE(uuid) << c.text;
        EXPECT_EQ(uuid->toString(), c.printed);
        EXPECT_EQ(uuid->data().size(), c.bytes);
    }
}

TEST(BleUUIDTest, RefusesMalformedText) {
    // The three long entries are all 36 characters, the length of a proper full form, so length
    // alone cannot reject them: only the hyphen positions or an underscore give them away.
    for (const char* text : {"", "18A", "180G", "12345", "49535343FE7D-4AE5-8FA9-9FAFD205E455-",
                             "49535343-FE7D-4AE5-8FA9_9FAFD205E455", "4953534-3FE7D-4AE5-8FA9-9FAFD205E455"}) {
        EXPECT_FALSE(BleUUID::fromString(text)) << text;
        EXPECT_FALSE(BleUUID(text).isValid()) << text;
    }
    EXPECT_FALSE(BleUUID::fromBytes(platform::Bytes(3, 0)));
}

TEST(BleUUIDTest, ShortFormEqualsItsBaseUUIDForm) {
    EXPECT_EQ(BleUUID("180A"), BleUUID("0000180A-0000-1000-8000-00805F9B34FB"));
    EXPECT_EQ(BleUUID("180A"), BleUUID("0000180A"));
    EXPECT_NE(BleUUID("180A"), BleUUID("2A26"));
    // Differs from the base form in the last digit only, so equality must compare the whole tail
    // as well as the leading digits.
    EXPECT_NE(BleUUID("180A"), BleUUID("0000180A-0000-1000-8000-00805F9B34FC"));
}

TEST(BleUUIDTest, RandomIdentifiersAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        BleUUID uuid = BleUUID::random();
        // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is
        // the first digit of the third group, where a UUID carries its version.
        EXPECT_EQ(uuid.toString()[14], '4');
        EXPECT_TRUE(seen.insert(uuid.toString()).second);
        EXPECT_EQ(BleUUID(uuid.toString()), uuid);
    }
}
