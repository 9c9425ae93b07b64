// The preview shows what the camera films, turned as a phone held upright shows it, and asks
// to be drawn again whenever a new frame has been filmed.
#include "platform/camera/CaptureVideoPreviewLayer.h"

#include <gtest/gtest.h>

#include "platform/camera/CaptureEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"

using namespace platform;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// A picture of four coloured quarters: top left, top right, bottom left, bottom right.
std::shared_ptr<Image> quarters(int w, int h, const Rgb (&colour)[4]) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb& c = colour[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    return Image::fromPixels(w, h, rgba);
}

std::shared_ptr<Image> renderLayer(Layer& layer) {
    GraphicsContext::beginImageContext(layer.bounds().size, true, 1);
    if (auto* context = GraphicsContext::current())
        layer.renderInContext(*context);
    auto picture = GraphicsContext::imageFromCurrentImageContext();
    GraphicsContext::endImageContext();
    return picture;
}

bool looksLike(const Pixel& p, const Rgb& c) {
    auto near = [](int a, int b) { return std::abs(a - b) < 40; };
    return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
}

class CaptureVideoPreviewLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureEnvironment::shared().reset();
        camera = CaptureEnvironment::shared().defaultVideoDevice();
        camera->setFrameRate(30);
        session = CaptureSession::create();
        session->setSessionPreset(CaptureSession::Preset640x480);
        session->addInput(CaptureDeviceInput::create(camera));
    }
    void TearDown() override {
        session->stopRunning();
        CaptureEnvironment::shared().reset();
    }
    // Films `picture`, then waits for the redraw request of a frame filmed after the layer
    // was last drawn.
    bool redrawnWith(CaptureVideoPreviewLayer& layer, const std::shared_ptr<Image>& picture) {
        camera->setFeed({picture});
        if (!RunLoop::main()->runUntil([&] { return session->latestPicture() == picture; }, seconds(20)))
            return false;
        renderLayer(layer);
        return !layer.needsDisplay() && RunLoop::main()->runUntil([&] { return layer.needsDisplay(); }, seconds(20));
    }
    std::shared_ptr<CaptureDevice> camera;
    std::shared_ptr<CaptureSession> session;
};

TEST_F(CaptureVideoPreviewLayerTest, EachFilmedFrameIsDrawnTurnedAQuarterClockwise) {
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
    auto layer = std::make_shared<CaptureVideoPreviewLayer>(session);
    layer->setBounds(Rect(0, 0, 480, 640));  // the portrait of a 640 x 480 frame
    session->startRunning();

    // The frame's top edge runs down the layer's right side, its left edge along the layer's top.
    struct Case {
        Rgb frame[4];
        Rgb layerTopLeft, layerTopRight, layerBottomLeft, layerBottomRight;
    } cases[] = {
        {{red, green, blue, white}, blue, red, white, green},
        {{white, blue, green, red}, green, white, red, blue},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(redrawnWith(*layer, quarters(640, 480, c.frame)));
        auto shown = renderLayer(*layer);
        EXPECT_TRUE(looksLike(shown->pixel(20, 20), c.layerTopLeft));
        EXPECT_TRUE(looksLike(shown->pixel(460, 20), c.layerTopRight));
        EXPECT_TRUE(looksLike(shown->pixel(20, 620), c.layerBottomLeft));
        EXPECT_TRUE(looksLike(shown->pixel(460, 620), c.layerBottomRight));
    }
}

TEST_F(CaptureVideoPreviewLayerTest, AFrameFilmedAfterTheLayerIsGoneReachesNothing) {
    session->startRunning();
    auto layer = std::make_shared<CaptureVideoPreviewLayer>(session);
    layer->setBounds(Rect(0, 0, 48, 64));
    ASSERT_TRUE(redrawnWith(*layer, quarters(640, 480, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}})));
    layer.reset();
    const auto filmed = session->framesFilmed();
    // Redraw requests already queued for the gone layer run harmlessly.
    EXPECT_TRUE(RunLoop::main()->runUntil([&] { return session->framesFilmed() > filmed + 3; }, seconds(20)));
}

}  // namespace
