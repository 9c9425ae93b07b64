// test-labels: threads
// The signature step: the reader's pad when the reader has one, the phone's signature and
// confirmation prompts otherwise, the blank signature for an empty, cancelled or unreadable
// one, and the 256 x 80 BMP header and JBIG data the request and the slip get.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Base64.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JBIGUtil.h"
#include "sim/reader/ReaderTlv.h"
#include "tests/trade/engine/support/ChainSuite.h"

using platform::Bytes;
using pos::AbstractTrade;
using pos::JBIGUtil;
using trade_test::runUntil;
using trade_test::settle;

namespace {

constexpr uint8_t kSign = 0x11;

// Black strokes on white: a frame and a diagonal.
std::shared_ptr<platform::Image> drawnSignature(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0xFF);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool ink =
                x < 4 || y < 4 || x >= width - 4 || y >= height - 4 || std::abs(x * height - y * width) < 3 * width;
            if (!ink) continue;
            uint8_t* pixel = &rgba[(size_t(y) * width + x) * 4];
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    return platform::Image::fromPixels(width, height, rgba);
}

std::shared_ptr<platform::Image> scaled(const std::shared_ptr<platform::Image>& image) {
    return JBIGUtil::imageWithImage(image, platform::Size{256, 80});
}

// The request's signature payload as the host would read it back.
Bytes sentPayload(const AbstractTrade& trade) {
    return pos::Base64::dataWithBase64EncodedString(trade.sendJson.at("image").get<std::string>()).value_or(Bytes{});
}

uint32_t littleEndian32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

class AbstractTradeSignatureTest : public trade_test::ChainSuite {
protected:
    void useSignaturePad() {
        Handler::Config config;
        useReader(config);
    }
    Bytes blankSlipData() const { return *JBIGUtil::JBIGCompressColorReverse(scaled(AbstractTrade::blankSignature())); }
};

// A reader with a signature pad is asked for 30 seconds with no special code and the phone is
// not; a reader without one, or a trade that never read the device information, prompts on
// the phone and every drawing goes through the confirmation.
TEST_F(AbstractTradeSignatureTest, ReaderOrPhoneSignature) {
    answerer->signatureImage = drawnSignature(460, 160);
    {
        useSignaturePad();
        auto trade = makeTrade();
        std::vector<std::string> progress;
        trade->onTradeProgress = [&](const std::string& text) { progress.push_back(text); };
        runWithCard(trade, sim::ReaderCard::stripe());
        ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});
        EXPECT_NE(std::find(progress.begin(), progress.end(), "请在终端上签名"), progress.end());
        const auto asked = handler->commandsOf(kSign);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].items.at("FF06"), Bytes{30});
        EXPECT_FALSE(asked[0].items.contains("FF34"));
        EXPECT_FALSE(answerer->has("signature"));
        EXPECT_TRUE(answerer->has("receipt"));
    }
    {
        SetUp();  // a reader without a pad
        auto trade = makeTrade();
        runWithCard(trade, sim::ReaderCard::stripe());
        ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"});
        EXPECT_TRUE(handler->commandsOf(kSign).empty());
        EXPECT_EQ(answerer->calls()[0], "signature");
        EXPECT_EQ(answerer->calls()[1], "confirmSignature");
        EXPECT_TRUE(answerer->allOnMain());
    }
    {
        SetUp();
        useSignaturePad();
        openReader();
        auto trade = makeTradeOnOpenReader();  // no device information read
        trade->requestSignature();
        ASSERT_TRUE(runUntil([&] { return trade->ended(); }));
        EXPECT_TRUE(answerer->has("signature"));
        EXPECT_TRUE(handler->commandsOf(kSign).empty());
    }
}

// The pad's answers: cancelled ("<8e11>" in any case), empty or unreadable gives the blank
// signature and the trade goes on; any other failure ends the trade with the reader's code.
TEST_F(AbstractTradeSignatureTest, ReaderSignatureAnswers) {
    const Bytes drawnJbig = *JBIGUtil::JBIGCompressColorReverse(drawnSignature(256, 80));
    struct Case {
        const char* name;
        Bytes answer;
        std::string report;
        std::optional<bool> blank;  // none: either, as long as the request is well formed
        std::optional<Handler::SignatureScript> script;
    };
    const Case cases[] = {
        {"cancelled on the reader", {0x8E, 0x11}, "complete", true, {}},
        {"empty", {0xFF, 0x35, 0x00, 0x90, 0x00}, "complete", true, {}},
        {"unreadable", {0xFF, 0x35, 0x03, 'a', 'b', 'c', 0x90, 0x00}, "complete", true, {}},
        {"oversized image", {}, "complete", std::nullopt, Handler::SignatureScript::Oversized},
        {"timed out", {0x8E, 0x10}, "failed <8e10>", false, {}},
        {"drawn",
         [&] {
             Bytes answer = sim::ReaderTlv::encode("ff35", drawnJbig);
             answer.insert(answer.end(), {0x90, 0x00});
             return answer;
         }(),
         "complete",
         false,
         {}},
    };
    for (const Case& c : cases) {
        SetUp();
        useSignaturePad();
        if (c.script) {
            handler->setSignatureScript(*c.script);
        } else {
            handler->addScriptedAnswer(sim::CommandTarget{kSign, 0x00, 1}, c.answer);
        }
        auto trade = makeTrade();
        runWithCard(trade, sim::ReaderCard::stripe());
        EXPECT_EQ(trade->reports(), std::vector<std::string>{c.report}) << c.name;
        if (c.report != "complete") {
            EXPECT_FALSE(answerer->has("receipt")) << c.name;
            continue;
        }
        EXPECT_TRUE(answerer->has("receipt")) << c.name;
        ASSERT_TRUE(trade->compressData.has_value()) << c.name;
        if (c.blank) {
            EXPECT_EQ(*trade->compressData == blankSlipData(), *c.blank) << c.name;
        }
        EXPECT_EQ(trade->sendJson["imageLen"], sentPayload(*trade).size()) << c.name;
    }
}

// A phone signature of any size goes out as 256 x 80: the payload is the 62-byte BMP header
// and the bottom-up JBIG data, its length in "imageLen"; the slip gets the colour-reversed data.
TEST_F(AbstractTradeSignatureTest, PhoneSignatureOfAnySizeIsSentAs256By80) {
    const std::pair<int, int> sizes[] = {{460, 160}, {120, 300}, {256, 80}};
    for (const auto& [width, height] : sizes) {
        SetUp();
        answerer->signatureImage = drawnSignature(width, height);
        auto trade = makeTrade();
        runWithCard(trade, sim::ReaderCard::stripe());
        ASSERT_EQ(trade->reports(), std::vector<std::string>{"complete"}) << width;

        const auto image = scaled(answerer->signatureImage);
        const Bytes rows = *JBIGUtil::JBIGCompressVerticalReverse(image);
        const Bytes payload = sentPayload(*trade);
        ASSERT_EQ(payload.size(), 62 + rows.size()) << width;
        EXPECT_EQ(trade->sendJson["imageLen"], payload.size()) << width;
        EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 62), *JBIGUtil::createBMPHeader(image)) << width;
        EXPECT_EQ(Bytes(payload.begin() + 62, payload.end()), rows) << width;
        EXPECT_EQ(littleEndian32(payload, 18), 256u) << width;
        EXPECT_EQ(littleEndian32(payload, 22), 80u) << width;
        EXPECT_EQ(trade->compressData, JBIGUtil::JBIGCompressColorReverse(image)) << width;
        EXPECT_NE(trade->compressData, blankSlipData()) << width;
    }
}

// Refusing the drawing at the confirmation cancels the trade before any receipt prompt.
TEST_F(AbstractTradeSignatureTest, RefusedConfirmationCancels) {
    answerer->signatureImage = drawnSignature(460, 160);
    answerer->confirmation = Answerer::Reply::Cancel;
    auto trade = makeTrade();
    runWithCard(trade, sim::ReaderCard::stripe());
    EXPECT_EQ(trade->reports(), std::vector<std::string>{"failed FF20"});
    EXPECT_FALSE(answerer->has("receipt"));
    EXPECT_FALSE(trade->sendJson.contains("image"));
}

}  // namespace
