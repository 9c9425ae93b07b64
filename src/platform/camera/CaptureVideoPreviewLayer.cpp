#include "platform/camera/CaptureVideoPreviewLayer.h"

#include <algorithm>

namespace platform {

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {}

void CaptureVideoPreviewLayer::drawInContext(GraphicsContext& context) {
    auto frame = session_ ? session_->latestPicture() : nullptr;
    const Rect area = bounds();
    if (!frame || area.isEmpty())
        return;
    const Size size = frame->size();
    if (size.width <= 0 || size.height <= 0)
        return;
    const double sx = area.width() / size.width, sy = area.height() / size.height;
    const double s = videoGravity == GravityResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
    const double w = size.width * s, h = size.height * s;
    frame->draw(context, Rect(area.midX() - w / 2, area.midY() - h / 2, w, h));
}

}  // namespace platform
