// A stroke drawn on the phone's signature screen during a keypad sale, followed to the payment
// host: the request's "image" is base64 of exactly "imageLen" bytes, the host decodes its JBIG
// back to the stroke (256 x 80, within a few pixels of where the finger went), and the
// colour-reversed copy printed on the slip decompresses to the same picture.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/Base64.h"
#include "platform/graphics/Image.h"
#include "signature/JBIG/JBIGUtil.h"
#include "signature/SignView.h"
#include "sim/host/SignatureImage.h"
#include "tests/ui/trade/support/KeypadSaleSuite.h"
#include "trade/engine/AbstractTrade.h"
#include "ui/trade/ConfirmView.h"
#include "ui/trade/PayView.h"
#include "ui/trade/ResultView.h"
#include "ui/trade/SmsView.h"

using namespace pos;
using platform::UIDriver;

namespace {

constexpr const char* kSignatureRoundTripPin = "123456";
constexpr int kWidth = static_cast<int>(AbstractTrade::kSignatureWidth);
constexpr int kHeight = static_cast<int>(AbstractTrade::kSignatureHeight);

// A segment in the 256 x 80 picture.
struct Segment {
    double x0, y0, x1, y1;
    double distanceTo(double x, double y) const {
        const double dx = x1 - x0, dy = y1 - y0;
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
    }
};

platform::Bytes fromHex(const std::string& hex) {
    platform::Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

class SignatureRoundTripTest : public test::KeypadSaleSuite {
protected:
    // Sells 12.34, drawing one diagonal stroke across the palette; the stroke as it lands in
    // the 256 x 80 picture the trade sends.
    Segment sellWithStroke() {
        reader->presentCard(sim::ReaderCard::stripe());
        reader->typePin(kSignatureRoundTripPin);
        tapKeys(pay->numBtns(), "1234");
        EXPECT_TRUE(UIDriver::tap(pay->payBtn()));

        auto sign = waitForScreen<SignView>();
        EXPECT_TRUE(sign);
        if (!sign) return {};
        window->renderImage();
        const auto palette = sign->palette();
        const platform::Rect area = palette->bounds();
        const platform::Point from{area.minX() + area.width() * 0.2, area.minY() + area.height() * 0.3};
        const platform::Point to{area.minX() + area.width() * 0.8, area.minY() + area.height() * 0.7};
        UIDriver::pan(window, palette->convertPointTo(from, nullptr), palette->convertPointTo(to, nullptr), 16);
        EXPECT_FALSE(palette->objects().empty()) << "the palette took the stroke";
        EXPECT_TRUE(UIDriver::tapText("确认签名"));

        EXPECT_TRUE(waitForScreen<ConfirmView>());
        EXPECT_TRUE(UIDriver::tapText(ConfirmView::kConfirmTitle));
        auto sms = waitForScreen<SmsView>();
        EXPECT_TRUE(sms);
        if (sms) {
            tapKeys(sms->numBtns(), "13800138000");
            EXPECT_TRUE(UIDriver::tapText(SmsView::kSendTitle));
        }
        const double sx = kWidth / area.width(), sy = kHeight / area.height();
        return {(from.x - area.minX()) * sx, (from.y - area.minY()) * sy, (to.x - area.minX()) * sx,
                (to.y - area.minY()) * sy};
    }
};

}  // namespace

TEST_F(SignatureRoundTripTest, DrawnStrokeReachesTheHostAndTheSlip) {
    const Segment stroke = sellWithStroke();
    ASSERT_FALSE(HasFailure());
    auto result = waitForScreen<ResultView>();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->tradeResult().returnCode, "00");

    // The request's image: base64 of exactly imageLen bytes that the host's reader accepts.
    const auto requests = requestsOfType(901);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0]["image"].is_string());
    const auto payload = platform::Base64::decodeStrict(requests[0]["image"].get<std::string>());
    ASSERT_TRUE(payload);
    EXPECT_EQ(static_cast<int64_t>(payload->size()), requests[0]["imageLen"].get<int64_t>());
    const auto decoded = sim::SignatureImage::decodeBytes(*payload);
    ASSERT_TRUE(decoded.pixels) << decoded.reason;
    const auto& pixels = *decoded.pixels;
    ASSERT_EQ(pixels.width, kWidth);
    ASSERT_EQ(pixels.height, kHeight);

    // The journal kept the same picture for this trade.
    const auto messages = host.journal().messagesOfType(901, "in");
    ASSERT_EQ(messages.size(), 1u);
    const auto& trace = requests[0]["trace"];
    const int64_t traceNo = trace.is_string() ? std::stoll(trace.get<std::string>()) : trace.get<int64_t>();
    const auto kept = host.journal().signature(messages[0].serial, traceNo);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->ink, pixels.ink);

    // Ink lies on the stroke (line width and the scaling allow a few pixels), and the stroke
    // is inked from end to end.
    constexpr double kTolerance = 4;
    int ink = 0, stray = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!pixels.ink[size_t(y) * kWidth + x]) continue;
            ++ink;
            if (stroke.distanceTo(x + 0.5, y + 0.5) > kTolerance) ++stray;
        }
    }
    EXPECT_EQ(stray, 0) << "of " << ink << " ink pixels";
    const double length = std::hypot(stroke.x1 - stroke.x0, stroke.y1 - stroke.y0);
    int gaps = 0;
    for (int step = 0; step <= 20; ++step) {
        const double t = step / 20.0;
        const double cx = stroke.x0 + t * (stroke.x1 - stroke.x0), cy = stroke.y0 + t * (stroke.y1 - stroke.y0);
        bool covered = false;
        for (int y = std::max(0, int(cy) - 3); y <= std::min(kHeight - 1, int(cy) + 3) && !covered; ++y)
            for (int x = std::max(0, int(cx) - 3); x <= std::min(kWidth - 1, int(cx) + 3) && !covered; ++x)
                covered = pixels.ink[size_t(y) * kWidth + x] != 0;
        if (!covered) ++gaps;
    }
    EXPECT_EQ(gaps, 0);
    EXPECT_GE(ink, int(length)) << "a continuous line is at least as many pixels as it is long";

    // The slip's picture line carries the colour-reversed JBIG of the same picture.
    const auto slips = reader->printedSlips();
    ASSERT_FALSE(slips.empty());
    std::optional<std::string> picture;
    for (const auto& line : slips[0])
        if (line.type == 2) picture = line.text;
    ASSERT_TRUE(picture) << "no picture line on the slip";
    const auto slipImage = JBIGUtil::JBIGDecompressColorReverse(fromHex(*picture));
    ASSERT_TRUE(slipImage);
    ASSERT_EQ(slipImage->pixelWidth(), kWidth);
    ASSERT_EQ(slipImage->pixelHeight(), kHeight);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto p = slipImage->pixel(x, y);
            const bool dark = (int(p.r) + p.g + p.b) < 3 * 128;
            if (dark != (pixels.ink[size_t(y) * kWidth + x] != 0)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}
