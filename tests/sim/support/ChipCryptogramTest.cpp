/*
 * Checks the chip cryptogram helper by how its results change, not against fixed values: a changed
 * amount or card must give another cryptogram, while a tag outside the signed data must not.
 * Further tests cover the layout of the issuer's answer, the inputs that are refused and the table
 * of test cards that supplies the card numbers.
 */
#include "sim/support/ChipCryptogram.h"

#include <gtest/gtest.h>

#include "sim/support/TestCards.h"

namespace {

using sim::ChipCryptogram;

ChipCryptogram::TagValues saleData() {
    return {{"9F02", {0x00, 0x00, 0x00, 0x00, 0x12, 0x34}}, {"9F37", {1, 2, 3, 4}}, {"9F36", {0x00, 0x07}}};
}

TEST(ChipCryptogramTest, RequestCryptogramDependsOnCardAndSignedData) {
    const std::string pan = sim::TestCards::normal().pan;
    auto base = ChipCryptogram::requestCryptogram(pan, saleData());
    ASSERT_TRUE(base);
    EXPECT_EQ(base->size(), 8u);

    auto otherAmount = saleData();
    // Changes only the last amount byte, from 34 to 35.
    otherAmount["9F02"].back() = 0x35;
    EXPECT_NE(ChipCryptogram::requestCryptogram(pan, otherAmount), base);
    EXPECT_NE(ChipCryptogram::requestCryptogram(sim::TestCards::lost().pan, saleData()), base);

    auto withUnsignedTag = saleData();
    withUnsignedTag["57"] = {0x62, 0x22};
    EXPECT_EQ(ChipCryptogram::requestCryptogram(pan, withUnsignedTag), base);
}

TEST(ChipCryptogramTest, IssuerAuthenticationEndsWithTheAnswerCodeAndDependsOnIt) {
    const std::string pan = sim::TestCards::normal().pan;
    const platform::Bytes arqc(8, 0x5A);
    auto approved = ChipCryptogram::issuerAuthentication(pan, arqc, "00");
    auto declined = ChipCryptogram::issuerAuthentication(pan, arqc, "51");
    ASSERT_TRUE(approved && declined);
    ASSERT_EQ(approved->size(), 10u);
    // The answer code is stored as its two characters, so '0' is the byte 0x30, not zero.
    EXPECT_EQ((*approved)[8], '0');
    EXPECT_EQ((*approved)[9], '0');
    // Only the first eight bytes are compared, since the last two differ anyway through the codes.
    EXPECT_NE(platform::Bytes(approved->begin(), approved->begin() + 8),
              platform::Bytes(declined->begin(), declined->begin() + 8));
}

TEST(ChipCryptogramTest, RefusesNumbersAndInputsItCannotUse) {
    EXPECT_FALSE(ChipCryptogram::cardKey("622202123456789"));  // 15 digits
    EXPECT_FALSE(ChipCryptogram::cardKey("62220212345678901X"));
    // Seven bytes is one short of the eight-byte cryptogram used above.
    EXPECT_FALSE(ChipCryptogram::issuerAuthentication(sim::TestCards::normal().pan, platform::Bytes(7), "00"));
}

TEST(ChipCryptogramTest, EveryTestCardHasADistinctNumberAndAKey) {
    for (const sim::TestCard& card : sim::TestCards::all()) {
        // Compares addresses, so find must return the very entry of the table. If two cards shared
        // a number, find would give the same entry for both and one of them would fail.
        EXPECT_EQ(sim::TestCards::find(card.pan), &card) << card.name;
        EXPECT_TRUE(ChipCryptogram::cardKey(card.pan)) << card.name;
    }
    EXPECT_EQ(sim::TestCards::find("6222020000000000000"), nullptr);
}

}  // namespace
