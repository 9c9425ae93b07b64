#pragma once
// A node of the render tree: geometry (bounds, position, anchor, transform), appearance
// (background, border, corner radius, shadow, opacity, contents image), sublayers and a
// mask, and the animation records attached to it by key.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Transform3D.h"

namespace platform {

class Layer;

// Who draws a layer's content and lays out its sublayers (a view for its own layer).
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    virtual void drawLayer(Layer&, GraphicsContext&) {}
    virtual void layoutSublayersOfLayer(Layer&) {}
    // A transition (the layer's content replaced by a push, a fade, ...) runs on the layer until
    // this many seconds from now.
    virtual void layerRunsTransition(Layer&, double /*seconds*/) {}
};

enum class ContentsGravity { Resize, ResizeAspect, ResizeAspectFill, Center, Top, Bottom, Left, Right };

class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry. The frame is derived from bounds, position, anchor point and transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point p) { position_ = p; }
    Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(Point p) { anchorPoint_ = p; }
    // The flat part of the 3-D transform.
    AffineTransform transform() const { return transform3D_.affine(); }
    void setTransform(const AffineTransform& t) { transform3D_ = Transform3D::fromAffine(t); }
    Transform3D transform3D() const { return transform3D_; }
    void setTransform3D(const Transform3D& t) { transform3D_ = t; }
    Transform3D sublayerTransform;
    double zPosition = 0;

    // Appearance.
    double opacity = 1;
    bool hidden = false;
    Color backgroundColor = Color::clearColor();
    double cornerRadius = 0;
    bool masksToBounds = false;
    double borderWidth = 0;
    Color borderColor = Color::blackColor();
    Color shadowColor = Color::blackColor();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    std::optional<BezierPath> shadowPath;
    std::shared_ptr<Image> contents;
    ContentsGravity contentsGravity = ContentsGravity::Resize;
    double contentsScale = 1;
    bool opaque = false;
    bool shouldRasterize = false;
    double rasterizationScale = 1;
    bool doubleSided = true;
    std::string name;

    // Tree. A layer holds its sublayers; the superlayer is a plain back pointer.
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void removeFromSuperlayer();
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }

    void setNeedsDisplay() {
        needsDisplay_ = true;
        drawing_ = Drawing::Unknown;
        ++displaySerial_;
    }
    // Counts the setNeedsDisplay calls: content drawn by the delegate changed when it moved.
    unsigned long long displaySerial() const { return displaySerial_; }
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsLayout() { needsLayout_ = true; }
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    virtual void layoutSublayers();

    // The layer's own content in its bounds' coordinates; by default asks the delegate.
    virtual void drawInContext(GraphicsContext& context);
    // Whether drawInContext draws anything (layers without a delegate draw nothing).
    virtual bool drawsContent() const { return delegate_ != nullptr; }
    // Draws the layer and its sublayers into the context, in the layer's coordinates (the
    // layer's own position and transform are not applied).
    void renderInContext(GraphicsContext& context);

    // Conversion between the coordinate spaces of layers in one tree.
    Point convertPoint(Point p, const Layer* to) const;
    Rect convertRect(const Rect& r, const Layer* to) const;
    // From this layer's bounds space to its superlayer's space.
    AffineTransform transformToSuperlayer() const;
    bool containsPoint(Point p) const { return bounds_.contains(p); }

    // Animation records. A record under an existing key replaces it (the old one stops,
    // not finished).
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();

protected:
    // Drawn over the background and under the sublayers.
    void renderSelf(GraphicsContext& context);
    BezierPath boundsPath() const;

private:
    void renderTree(GraphicsContext& context);
    void renderBody(GraphicsContext& context);
    void drawContentsImage(GraphicsContext& context);
    void stopAnimation(const std::string& key, unsigned long long serial, bool finished);

    Rect bounds_;
    Point position_;
    Point anchorPoint_{0.5, 0.5};
    Transform3D transform3D_;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::shared_ptr<Layer> mask_;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = false;
    unsigned long long displaySerial_ = 0;
    // Whether the delegate's drawing may go straight into the parent's surface. Learned on a
    // first draw in a buffer of its own (again after each setNeedsDisplay): drawing that uses
    // a destructive blend mode must stay in its own buffer, so that it erases only itself.
    enum class Drawing : unsigned char { Unknown, Direct, Isolated };
    Drawing drawing_ = Drawing::Unknown;
    void drawContent(GraphicsContext& context);
    bool needsLayout_ = false;
    struct Running {
        std::shared_ptr<Animation> animation;
        unsigned long long serial;
    };
    std::vector<std::pair<std::string, Running>> animations_;
};

}  // namespace platform
