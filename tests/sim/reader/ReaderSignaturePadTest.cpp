// The emulated reader's signature pad through the signature command: its answer decodes with
// a JBIG decoder to the drawn bitmap (rows top-down, ink as 1), and each script answers as a
// real pad would.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include "sim/reader/ReaderCommandHandler.h"
#include "sim/reader/SignatureBitmap.h"
#include "support/CommandFrames.h"

using namespace sim;
using namespace readertest;

namespace {

const Bytes kSign = frame(0x11, 0x00, 0x00, tlv("ff06", {30}));

Bytes readerSignaturePadSend(ReaderCommandHandler& handler) {
    auto channel = std::make_shared<CommandChannel>();
    handler.handleData(kSign, channel);
    const auto answers = channel->answers();
    return answers.empty() ? Bytes{} : answers.back();
}

// The picture of a whole bi-level image entity, or nothing when it does not decode.
std::optional<SignatureBitmap> decode(const Bytes& bie) {
    Bytes data = bie;
    jbg_dec_state state;
    jbg_dec_init(&state);
    int result = JBG_EAGAIN;
    size_t at = 0;
    while (at < data.size() && result == JBG_EAGAIN) {
        size_t used = 0;
        result = jbg_dec_in(&state, data.data() + at, data.size() - at, &used);
        at += used;
    }
    if (result != JBG_EOK && result != JBG_EOK_INTR) {
        jbg_dec_free(&state);
        return std::nullopt;
    }
    const int width = static_cast<int>(jbg_dec_getwidth(&state));
    const int height = static_cast<int>(jbg_dec_getheight(&state));
    const unsigned char* plane = jbg_dec_getimage(&state, 0);
    SignatureBitmap bitmap(width, height);
    const int stride = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (plane[y * stride + x / 8] & (0x80 >> (x % 8))) bitmap.setPixel(x, y);
    jbg_dec_free(&state);
    return bitmap;
}

Bytes imageOf(const Bytes& answer) { return itemsOf(answer)[hex("FF35")]; }

TEST(ReaderSignaturePadTest, TheAnswerDecodesToTheDrawnSignature) {
    ReaderCommandHandler handler;
    const Bytes answer = readerSignaturePadSend(handler);
    ASSERT_EQ(statusOf(answer), "9000");
    const auto picture = decode(imageOf(answer));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 256);
    EXPECT_EQ(picture->height(), 80);
    EXPECT_EQ(*picture, handler.signatureBitmap());
    // Strokes, not a blank or a filled pad.
    EXPECT_GT(picture->inkCount(), 500);
    EXPECT_LT(picture->inkCount(), 256 * 80 / 4);
}

// One ink pixel at the top-left corner comes out as the first bit of the first row.
TEST(ReaderSignaturePadTest, RowsRunTopDownWithInkAsOne) {
    ReaderCommandHandler handler;
    SignatureBitmap corner(64, 16);
    corner.setPixel(0, 0);
    corner.setPixel(63, 15);
    handler.setSignatureBitmap(corner);
    const auto picture = decode(imageOf(readerSignaturePadSend(handler)));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->rows().front(), 0x80);
    EXPECT_EQ(picture->rows().back(), 0x01);
    EXPECT_EQ(picture->inkCount(), 2);
}

TEST(ReaderSignaturePadTest, ScriptsAnswerAsThePadWould) {
    using Script = ReaderCommandHandler::SignatureScript;
    ReaderCommandHandler handler;

    handler.setSignatureScript(Script::Empty);
    const Bytes empty = readerSignaturePadSend(handler);
    EXPECT_EQ(statusOf(empty), "9000");
    ASSERT_TRUE(itemsOf(empty).count(hex("FF35")));
    EXPECT_TRUE(imageOf(empty).empty());

    handler.setSignatureScript(Script::TimedOut);
    EXPECT_EQ(readerSignaturePadSend(handler), hex("8E10"));
    handler.setSignatureScript(Script::Cancelled);
    EXPECT_EQ(readerSignaturePadSend(handler), hex("8E11"));

    handler.setSignatureScript(Script::Garbage);
    const Bytes garbage = readerSignaturePadSend(handler);
    EXPECT_EQ(statusOf(garbage), "9000");
    EXPECT_FALSE(imageOf(garbage).empty());
    EXPECT_FALSE(decode(imageOf(garbage)));

    // A whole image, but one whose one-bit BMP (62 + height x 32-bit stride) is far beyond a
    // 163,840-byte signature buffer.
    handler.setSignatureScript(Script::Oversized);
    const Bytes oversized = readerSignaturePadSend(handler);
    EXPECT_EQ(statusOf(oversized), "9000");
    EXPECT_LT(imageOf(oversized).size(), 4096u);
    const auto huge = decode(imageOf(oversized));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->width(), 2048);
    EXPECT_EQ(huge->height(), 1024);
    EXPECT_GT(62 + huge->height() * ((huge->width() + 31) / 32 * 4), 163840);

    handler.setSignatureScript(Script::Drawn);
    EXPECT_EQ(decode(imageOf(readerSignaturePadSend(handler))), handler.signatureBitmap());
}

TEST(ReaderSignaturePadTest, AReaderWithoutThePadRefusesTheCommand) {
    ReaderCommandHandler::Config config;
    config.capabilities &= static_cast<uint8_t>(~ReaderCommandHandler::kSignatureBit);
    ReaderCommandHandler handler(config);
    EXPECT_EQ(readerSignaturePadSend(handler), hex("8E13"));
}

TEST(ReaderSignaturePadTest, AConfiguredImageIsSentAsItIs) {
    ReaderCommandHandler::Config config;
    config.signature = hex("00010203");
    ReaderCommandHandler handler(config);
    EXPECT_EQ(imageOf(readerSignaturePadSend(handler)), hex("00010203"));
}

}  // namespace
