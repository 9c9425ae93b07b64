/*
 * Renders a view's layer tree into a bitmap of the view's own bounds, with both public calls
 * sharing one helper that differs by a vertical shift. A view without area gives null.
 */
#include "ui/widgets/ImageScreenshot.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"

namespace pos {

using namespace platform;

namespace {

std::shared_ptr<Image> renderLayer(View& view, double offsetY) {
    const Size size = view.bounds().size;
    if (!(size.width > 0) || !(size.height > 0)) return nullptr;
    auto context = GraphicsContext::makeImageContext(size, view.layer()->opaque, Screen::main().scale());
    if (!context) return nullptr;
    // Pending layout is settled first, so the picture shows current positions. With an offset of
    // 120, content at y 120 then lands on the top row.
    view.layoutIfNeeded();
    context->translate(0, -offsetY);
    view.layer()->renderInContext(*context);
    return context->makeImage();
}

}  // namespace

std::shared_ptr<Image> ImageScreenshot::imageByRenderingView(View& view) { return renderLayer(view, 0); }

std::shared_ptr<Image> ImageScreenshot::imageByRenderingCurrentVisibleRect(ScrollView& scrollView) {
    return renderLayer(scrollView, scrollView.contentOffset().y);
}

}  // namespace pos
