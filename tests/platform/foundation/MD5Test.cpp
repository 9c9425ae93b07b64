/*
 * Checks MD5 digests of strings and of byte buffers against fixed hexadecimal values. Both tests
 * turn the digest into text with hexOf() and compare that, so a failure prints readable digests
 * along with the text or length concerned.
 */
#include "platform/foundation/MD5.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Writes the high half of each byte first, in lower case like the expected values: 0xd4 becomes
// "d4".
std::string hexOf(const MD5::Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(MD5Test, KnownTexts) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(hexOf(MD5::digest(text)), digest) << text;
}

// Lengths around the block size: where the length field still fits the last block, where
// it needs a block of its own, and whole blocks.
TEST(MD5Test, LengthsAroundTheBlockBoundary) {
    // Padding takes at least 9 bytes, one marker and an 8-byte length. So 55 bytes just fill one
    // 64-byte block and 56 need a second; 119 and 120 are the same edge one block later.
    const std::pair<size_t, const char*> cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {1000, "10046f077f2082ac19676b8079f1cb1a"},
    };
    for (const auto& [length, digest] : cases) {
        Bytes data(length);
        // The expected digests belong to exactly these bytes (3, 10, 17 and so on), so a change to
        // the formula invalidates all of them. The pattern repeats only after 256 bytes, so
        // neighbouring blocks differ.
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>((i * 7 + 3) % 256);
        EXPECT_EQ(hexOf(MD5::digest(data)), digest) << length;
    }
}

}  // namespace
}  // namespace platform
