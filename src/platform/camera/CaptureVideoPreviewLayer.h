#pragma once
// A layer that shows the latest frame of a capture session as a phone held upright shows it
// (the camera films in landscape: the frame is turned a quarter turn clockwise), filling its
// bounds, and asks to be drawn again each time the session films a frame.
#include <memory>
#include <string>

#include "platform/camera/CaptureSession.h"
#include "platform/ui/Layer.h"

namespace platform {

class CaptureVideoPreviewLayer : public Layer {
public:
    static constexpr const char* GravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
    static constexpr const char* GravityResizeAspect = "AVLayerVideoGravityResizeAspect";

    // Made and destroyed on the main thread, where its redraw requests arrive.
    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);
    ~CaptureVideoPreviewLayer() override;
    const std::shared_ptr<CaptureSession>& session() const { return session_; }
    std::string videoGravity = GravityResizeAspectFill;

    void drawInContext(GraphicsContext& context) override;
    bool drawsContent() const override { return true; }

private:
    struct Redraw;
    std::shared_ptr<CaptureSession> session_;
    std::shared_ptr<Redraw> redraw_;
    uint64_t frameListener_ = 0;
};

}  // namespace platform
