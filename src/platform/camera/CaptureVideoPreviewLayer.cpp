#include "platform/camera/CaptureVideoPreviewLayer.h"

#include <algorithm>
#include <atomic>
#include <numbers>

#include "platform/foundation/DispatchQueue.h"

namespace platform {

// Frames come faster than the screen may take them: at most one redraw request waits on the
// main queue. The layer pointer is set and cleared on the main thread, and read only there.
struct CaptureVideoPreviewLayer::Redraw {
    std::atomic<bool> pending{false};
    CaptureVideoPreviewLayer* layer = nullptr;
};

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)), redraw_(std::make_shared<Redraw>()) {
    redraw_->layer = this;
    if (!session_)
        return;
    frameListener_ = session_->addFrameListener([redraw = redraw_] {
        if (redraw->pending.exchange(true))
            return;
        DispatchQueue::main()->async([redraw] {
            redraw->pending = false;
            if (redraw->layer)
                redraw->layer->setNeedsDisplay();
        });
    });
}

CaptureVideoPreviewLayer::~CaptureVideoPreviewLayer() {
    if (session_)
        session_->removeFrameListener(frameListener_);
    redraw_->layer = nullptr;
}

void CaptureVideoPreviewLayer::drawInContext(GraphicsContext& context) {
    auto frame = session_ ? session_->latestPicture() : nullptr;
    const Rect area = bounds();
    if (!frame || area.isEmpty())
        return;
    const Size size = frame->size();
    if (size.width <= 0 || size.height <= 0)
        return;
    // Turned, the frame's width runs down the layer and its height across it.
    const double sx = area.width() / size.height, sy = area.height() / size.width;
    const double s = videoGravity == GravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    context.save();
    context.translate(area.midX(), area.midY());
    context.concat(Transform3D::rotation(std::numbers::pi / 2, 0, 0, 1).affine());
    context.scale(s, s);
    frame->draw(context, Rect(-size.width / 2, -size.height / 2, size.width, size.height));
    context.restore();
}

}  // namespace platform
