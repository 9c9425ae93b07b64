#pragma once
// A layer that shows the latest frame of a capture session, filling its bounds.
#include <memory>
#include <string>

#include "platform/camera/CaptureSession.h"
#include "platform/ui/Layer.h"

namespace platform {

class CaptureVideoPreviewLayer : public Layer {
public:
    static constexpr const char* GravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
    static constexpr const char* GravityResizeAspect = "AVLayerVideoGravityResizeAspect";

    explicit CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session);
    const std::shared_ptr<CaptureSession>& session() const { return session_; }
    std::string videoGravity = GravityResizeAspectFill;

    void drawInContext(GraphicsContext& context) override;
    bool drawsContent() const override { return true; }

private:
    std::shared_ptr<CaptureSession> session_;
};

}  // namespace platform
