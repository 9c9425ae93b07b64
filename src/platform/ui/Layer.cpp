/*
 * Keeps a tree of layers, draws it, and tracks the animations added to each layer. A parent shares
 * ownership of its sublayers, while the link back is a plain pointer that inserting, removing and
 * destroying must keep in step. renderTree applies a layer's placement and calls renderBody, which
 * draws from the shadow up to the border and recurses into the sublayers. One matrix,
 * transformToSuperlayer, serves the computed frame, drawing and point conversion alike. An
 * animation is listed under its key while the scheduler calls back at its start and end.
 */
#include "platform/ui/Layer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/AnimationScheduler.h"
#include "platform/ui/Transaction.h"

namespace platform {

namespace {
// Tells one run of an animation from a later run under the same key.
unsigned long long nextAnimationSerial = 1;
}

Layer::~Layer() {
    // Sublayers may have other owners and outlive this layer, so their plain back pointers are
    // cleared.
    for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

Rect Layer::frame() const { return transformToSuperlayer().apply(bounds_); }

void Layer::setFrame(const Rect& f) {
    Rect r = f.standardized();
    bounds_.size = r.size;
    // Position is where the anchor lands: frame (10, 20, 100, 40) with a centred anchor gives (60,
    // 40). The bounds' origin is left as it was.
    position_ = {r.minX() + anchorPoint_.x * r.width(), r.minY() + anchorPoint_.y * r.height()};
}

void Layer::setBounds(const Rect& b) { bounds_ = b; }

AffineTransform Layer::transformToSuperlayer() const {
    // Moves the anchor to the origin, transforms about it, then moves it to the position. For a
    // 100 by 40 layer centred at (60, 40), its corner (0, 0) goes to (-50, -20) and then to (10,
    // 20).
    return AffineTransform::translation(-bounds_.origin.x - anchorPoint_.x * bounds_.size.width,
                                        -bounds_.origin.y - anchorPoint_.y * bounds_.size.height)
        .concat(transform3D_.affine())
        .concat(AffineTransform::translation(position_.x, position_.y));
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
    if (!layer || layer.get() == this) return;
    // The argument may refer to an entry of a sublayer list, which the erase below would change or
    // destroy; the copy keeps the layer alive and reachable.
    auto keep = layer;
    if (layer->superlayer_ == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        size_t old = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // The index was counted with the layer still in the list: moving A to 3 in A, B, C becomes
        // 2 after the erase, giving B, C, A.
        if (old < index) --index;
    } else {
        layer->removeFromSuperlayer();
    }
    index = std::min(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), keep);
    keep->superlayer_ = this;
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    // An unknown sibling sends the layer to the back here, but to the front in
    // insertSublayerAbove.
    insertSublayer(layer, it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin()));
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    insertSublayer(layer, it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1);
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent's list may hold the last reference, so this one keeps the layer alive until its
    // back pointer is cleared.
    auto keep = shared_from_this();
    auto& subs = parent->sublayers_;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [this](auto& l) { return l.get() == this; }), subs.end());
    superlayer_ = nullptr;
}

void Layer::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the layout runs, so that a request made during it stays for the next
        // pass.
        needsLayout_ = false;
        layoutSublayers();
    }
    // Laying out a sublayer may change the list, so the loop walks a copy.
    auto subs = sublayers_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void Layer::layoutSublayers() {
    if (delegate_) delegate_->layoutSublayersOfLayer(*this);
}

void Layer::drawInContext(GraphicsContext& context) {
    if (delegate_) delegate_->drawLayer(*this, context);
}

BezierPath Layer::boundsPath() const {
    if (cornerRadius > 0) return BezierPath::roundedRect(bounds_, cornerRadius);
    return BezierPath::rect(bounds_);
}

void Layer::drawContentsImage(GraphicsContext& context) {
    if (!contents) return;
    Size img = contents->size();
    Rect b = bounds_;
    Rect target = b;
    double sx = img.width > 0 ? b.width() / img.width : 1, sy = img.height > 0 ? b.height() / img.height : 1;
    switch (contentsGravity) {
    case ContentsGravity::Resize: break;
    case ContentsGravity::ResizeAspect:
    case ContentsGravity::ResizeAspectFill: {
        double k = contentsGravity == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        Size s{img.width * k, img.height * k};
        target = Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
        break;
    }
    case ContentsGravity::Center: target = Rect(b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height); break;
    case ContentsGravity::Top: target = Rect(b.midX() - img.width / 2, b.minY(), img.width, img.height); break;
    case ContentsGravity::Bottom: target = Rect(b.midX() - img.width / 2, b.maxY() - img.height, img.width, img.height); break;
    case ContentsGravity::Left: target = Rect(b.minX(), b.midY() - img.height / 2, img.width, img.height); break;
    case ContentsGravity::Right: target = Rect(b.maxX() - img.width, b.midY() - img.height / 2, img.width, img.height); break;
    }
    context.drawImage(*contents, target);
}

void Layer::renderSelf(GraphicsContext& context) {
    // The shadow takes its shape from the path or the filled bounds, so a layer with neither a
    // path nor a background casts none.
    if (shadowOpacity > 0 && !shadowColor.isClear() && (shadowPath || !backgroundColor.isClear())) {
        context.save();
        context.translate(shadowOffset.width, shadowOffset.height);
        context.setFillColor(shadowColor.withAlpha(shadowColor.alpha * shadowOpacity));
        if (shadowRadius > 0) context.setShadow({0, 0}, shadowRadius, shadowColor.withAlpha(shadowColor.alpha * shadowOpacity));
        context.fill(shadowPath ? *shadowPath : boundsPath());
        context.restore();
    }
    if (!backgroundColor.isClear()) {
        context.save();
        context.setFillColor(backgroundColor);
        context.fill(boundsPath());
        context.restore();
    }
}

void Layer::renderBody(GraphicsContext& context) {
    cairo_t* cr = context.cairo();
    // Drawing into a group makes the layer and its sublayers fade as one picture; otherwise
    // overlapping sublayers would show through each other.
    bool group = opacity < 1 || mask_;
    if (group) cairo_push_group(cr);
    // Drawn before the clip is set, so masksToBounds doesn't cut off the shadow.
    renderSelf(context);
    context.save();
    if (masksToBounds) context.clipToPath(boundsPath());
    drawContentsImage(context);
    if (drawsContent()) drawContent(context);
    needsDisplay_ = false;
    // Sublayers draw in z order; the copy also keeps them alive while they draw.
    auto subs = sublayers_;
    // The sort is stable, so sublayers of equal z keep their list order; with every z at 0 it is
    // skipped.
    if (std::any_of(subs.begin(), subs.end(), [](auto& l) { return l->zPosition != 0; }))
        std::stable_sort(subs.begin(), subs.end(), [](auto& a, auto& b) { return a->zPosition < b->zPosition; });
    if (!sublayerTransform.isIdentity()) {
        // The sublayers turn about the layer's anchor.
        Point a{bounds_.origin.x + anchorPoint_.x * bounds_.size.width, bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
        context.translate(a.x, a.y);
        context.concat(sublayerTransform.affine());
        context.translate(-a.x, -a.y);
    }
    for (auto& s : subs) s->renderTree(context);
    context.restore();
    if (borderWidth > 0 && !borderColor.isClear()) {
        // A stroke is centred on its path, so a border 4 wide is inset by 2 to stay inside the
        // bounds, and a corner radius of 10 becomes 8.
        Rect inner = bounds_.insetBy(borderWidth / 2, borderWidth / 2);
        if (!inner.isNull()) {
            BezierPath p = cornerRadius > 0 ? BezierPath::roundedRect(inner, std::max(0.0, cornerRadius - borderWidth / 2))
                                            : BezierPath::rect(inner);
            p.lineWidth = borderWidth;
            context.save();
            context.setStrokeColor(borderColor);
            context.stroke(p);
            context.restore();
        }
    }
    if (!group) return;
    cairo_pattern_t* content = cairo_pop_group(cr);
    if (mask_) {
        cairo_push_group(cr);
        context.save();
        // The mask is placed in this layer's coordinates as a sublayer would be, and only the
        // alpha of what it draws decides how much content shows.
        context.concat(mask_->transformToSuperlayer());
        mask_->renderBody(context);
        context.restore();
        cairo_pattern_t* maskPattern = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, maskPattern);
        cairo_pattern_destroy(maskPattern);
        // The group's source holds its own reference to the content, so ours can be dropped before
        // the pointer is reused.
        cairo_pattern_destroy(content);
        content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
    cairo_pattern_destroy(content);
}

void Layer::drawContent(GraphicsContext& context) {
    cairo_t* cr = context.cairo();
    // Until a first drawing has shown whether it erases, the layer draws in its own group, where
    // erasing clears its own pixels and not those beneath it.
    const bool isolated = drawing_ != Drawing::Direct;
    const unsigned long destructiveBefore = context.destructiveBlendCount();
    context.save();
    context.clipToRect(bounds_);
    if (isolated) cairo_push_group(cr);
    GraphicsContext::pushCurrent(&context);
    drawInContext(context);
    GraphicsContext::popCurrent();
    if (isolated) {
        cairo_pop_group_to_source(cr);
        cairo_paint(cr);
    }
    context.restore();
    // A view that starts erasing without asking for a redraw is drawn in its own buffer from
    // the next frame on.
    const bool destructive = context.destructiveBlendCount() != destructiveBefore;
    // An erasing draw always leads to Isolated. A draw without erasing turns Unknown into Direct
    // but leaves Isolated as it is.
    drawing_ = destructive ? Drawing::Isolated : (drawing_ == Drawing::Unknown ? Drawing::Direct : drawing_);
}

void Layer::renderTree(GraphicsContext& context) {
    // Returning here skips the whole subtree, sublayers included.
    if (hidden || opacity <= 0) return;
    context.save();
    context.concat(transformToSuperlayer());
    renderBody(context);
    context.restore();
}

void Layer::renderInContext(GraphicsContext& context) {
    context.save();
    // Skips the layer's placement and its hidden check, so it draws in its own bounds coordinates.
    renderBody(context);
    context.restore();
}

Point Layer::convertPoint(Point p, const Layer* to) const {
    AffineTransform up;
    // Each step maps into the next parent up, so a point (5, 5) in a layer placed at (10, 20) in
    // the root becomes (15, 25).
    for (const Layer* l = this; l; l = l->superlayer_) up = up.concat(l->transformToSuperlayer());
    // Undo the root's own placement: root coordinates are the root layer's bounds space.
    const Layer* root = this;
    while (root->superlayer_) root = root->superlayer_;
    up = up.concat(root->transformToSuperlayer().inverted());
    Point q = up.apply(p);
    if (!to) return q;
    // Built upward from the target just like the first chain, then inverted to lead down from the
    // root to it.
    AffineTransform down;
    for (const Layer* l = to; l; l = l->superlayer_) down = down.concat(l->transformToSuperlayer());
    const Layer* toRoot = to;
    while (toRoot->superlayer_) toRoot = toRoot->superlayer_;
    down = down.concat(toRoot->transformToSuperlayer().inverted());
    return down.inverted().apply(q);
}

Rect Layer::convertRect(const Rect& r, const Layer* to) const {
    // All four corners are converted because a rotation can make any of them the outermost: a 10
    // by 10 square turned 45 degrees needs a box about 14.1 wide.
    Point a = convertPoint({r.minX(), r.minY()}, to), b = convertPoint({r.maxX(), r.minY()}, to);
    Point c = convertPoint({r.minX(), r.maxY()}, to), d = convertPoint({r.maxX(), r.maxY()}, to);
    double x1 = std::min({a.x, b.x, c.x, d.x}), x2 = std::max({a.x, b.x, c.x, d.x});
    double y1 = std::min({a.y, b.y, c.y, d.y}), y2 = std::max({a.y, b.y, c.y, d.y});
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    // Without a key the next serial makes the name, such as "#7", so keyless animations run side
    // by side instead of replacing each other.
    std::string k = key.empty() ? "#" + std::to_string(nextAnimationSerial) : key;
    removeAnimationForKey(k);
    unsigned long long serial = nextAnimationSerial++;
    animations_.push_back({k, Running{animation, serial}});
    double start = std::max(0.0, animation->beginTime);
    if (animation->delegate) {
        AnimationScheduler::main().schedule(start, [animation] {
            if (animation->delegate) animation->delegate->animationDidStart(*animation);
        });
    }
    double length = animation->activeDuration();
    // An endless animation gets no scheduled stop and stays listed until it is removed or
    // replaced.
    if (!std::isfinite(length)) {
        Transaction::noteAnimation(length);
        return;
    }
    Transaction::noteAnimation(start + length);
    if (delegate_ && dynamic_cast<TransitionAnimation*>(animation.get())) delegate_->layerRunsTransition(*this, start + length);
    // The pending stop doesn't keep the layer alive; if the layer has gone, the delegate is still
    // told that the animation finished.
    std::weak_ptr<Layer> weak = weak_from_this();
    AnimationScheduler::main().schedule(start + length, [weak, k, serial, animation] {
        if (auto self = weak.lock()) {
            self->stopAnimation(k, serial, true);
        } else if (animation->delegate) {
            animation->delegate->animationDidStop(*animation, true);
        }
    });
}

void Layer::stopAnimation(const std::string& key, unsigned long long serial, bool finished) {
    // The serial must match too: once a key has been removed or reused, the old run's scheduled
    // stop finds nothing and leaves the new run alone.
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](auto& e) { return e.first == key && e.second.serial == serial; });
    if (it == animations_.end()) return;
    auto animation = it->second.animation;
    // A finished animation with removedOnCompletion off stays listed under its key.
    if (animation->removedOnCompletion || !finished) animations_.erase(it);
    if (animation->delegate) animation->delegate->animationDidStop(*animation, finished);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (auto& e : animations_)
        if (e.first == key) return e.second.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& e : animations_) keys.push_back(e.first);
    return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](auto& e) { return e.first == key; });
    if (it == animations_.end()) return;
    auto animation = it->second.animation;
    animations_.erase(it);
    // The delegate hears of the removal on the next pass of the loop, as on the phone.
    if (animation->delegate)
        AnimationScheduler::main().schedule(0, [animation] { animation->delegate->animationDidStop(*animation, false); });
}

void Layer::removeAllAnimations() {
    // The keys are copied first, since each removal erases from the list.
    auto keys = animationKeys();
    for (auto& k : keys) removeAnimationForKey(k);
}

}  // namespace platform
