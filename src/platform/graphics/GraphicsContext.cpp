/*
 * Draws into a Cairo context and keeps settings Cairo does not hold in this form, such as separate
 * fill and stroke colours, shadow and mask, in a state of its own. Path, gradient and image calls
 * pass their drawing as a lambda to paintWith, which runs it directly or in an off-screen group
 * and then applies alpha, blend mode, mask and shadow. Transforms, clips and antialiasing live in
 * the Cairo context, so save and restore move both stacks together. Image contexts own their
 * bitmap and hand it out as a copy or, when finished, give it up.
 */
#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/Image.h"

namespace platform {

// Defined in Image.cpp and declared here by hand, so a change to its parameters there must be
// repeated here or the link fails.
void drawImageSlices(cairo_t* cr, const Image& image, const Rect& rect, double alpha);

namespace {

// Borrowed pointers, one stack per thread: a context made current on one thread is not seen by
// another. The owner must pop its entry before the context dies.
thread_local std::vector<GraphicsContext*> currentStack;
// Owns the contexts opened by beginImageContext; each also has an entry in currentStack, pushed at
// the same time.
thread_local std::vector<std::unique_ptr<GraphicsContext>> imageContextStack;

cairo_operator_t toCairo(BlendMode m) {
    switch (m) {
    case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    // Reached only by a value outside the enumerators, since each listed mode returns above.
    return CAIRO_OPERATOR_OVER;
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

cairo_matrix_t toMatrix(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

void addStops(cairo_pattern_t* p, const Gradient& g) {
    size_t n = g.colors.size();
    for (size_t i = 0; i < n; ++i) {
        // Colours without a location of their own are placed by index: three colours and no
        // locations give 0, 0.5 and 1. A single colour goes to 0, which avoids dividing by n - 1 =
        // 0.
        double loc = i < g.locations.size() ? g.locations[i] : (n == 1 ? 0 : double(i) / (n - 1));
        const Color& c = g.colors[i];
        cairo_pattern_add_color_stop_rgba(p, loc, c.red, c.green, c.blue, c.alpha);
    }
}

}  // namespace

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cr) {}

// Takes over the caller's references to both the Cairo context and the surface; the destructor
// releases them.
GraphicsContext::GraphicsContext(cairo_t* cr, cairo_surface_t* surface, double scale)
    : cr_(cr), surface_(surface), scale_(scale), ownsContext_(true) {}

GraphicsContext::~GraphicsContext() {
    // A context made over a foreign cairo_t leaves that cairo_t alone, as its creator still owns
    // it.
    if (ownsContext_) {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
}

std::unique_ptr<GraphicsContext> GraphicsContext::makeImageContext(Size size, bool opaque, double scale) {
    if (scale <= 0) scale = 1;
    // Part pixels are rounded up so the bitmap covers the whole size: 100.25 points at scale 2 is
    // 200.5 and needs 201 pixels. The small subtraction keeps floating-point noise, such as
    // 200.0000000000001, from adding a column.
    int w = static_cast<int>(std::ceil(size.width * scale - 1e-9));
    int h = static_cast<int>(std::ceil(size.height * scale - 1e-9));
    if (w <= 0 || h <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, w, h);
    // Cairo reports failure through an error surface and not a null pointer, so the status has to
    // be asked.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_t* cr = cairo_create(s);
    // From here on callers draw in points, and Cairo turns them into pixels.
    cairo_scale(cr, scale, scale);
    return std::unique_ptr<GraphicsContext>(new GraphicsContext(cr, s, scale));
}

void GraphicsContext::beginImageContext(Size size, bool opaque, double scale) {
    auto ctx = makeImageContext(size, opaque, scale);
    // When the size gives no bitmap, ctx is null and a null entry goes on both stacks. current()
    // is then null until the matching endImageContext, so begin and end calls stay paired even
    // after a failure.
    currentStack.push_back(ctx.get());
    imageContextStack.push_back(std::move(ctx));
}

std::shared_ptr<Image> GraphicsContext::imageFromCurrentImageContext() {
    GraphicsContext* c = current();
    return c ? c->makeImage() : nullptr;
}

void GraphicsContext::endImageContext() {
    if (imageContextStack.empty()) return;
    GraphicsContext* top = imageContextStack.back().get();
    // The borrowed pointer is taken off before the next line destroys the context it points to.
    // Comparing with top leaves the entry in place if it belongs to some other context.
    if (!currentStack.empty() && currentStack.back() == top) currentStack.pop_back();
    imageContextStack.pop_back();
}

GraphicsContext* GraphicsContext::current() { return currentStack.empty() ? nullptr : currentStack.back(); }
// Does not take ownership: the context must outlive its time on the stack, and the caller matches
// this with popCurrent.
void GraphicsContext::pushCurrent(GraphicsContext* c) { currentStack.push_back(c); }
void GraphicsContext::popCurrent() {
    if (!currentStack.empty()) currentStack.pop_back();
}

void GraphicsContext::save() {
    // The two stacks grow together, one for our settings and one for Cairo's transform, clip and
    // antialiasing.
    stack_.push_back(state_);
    cairo_save(cr_);
}

void GraphicsContext::restore() {
    // A restore without a save is ignored here, because cairo_restore would put the Cairo context
    // into a lasting error state.
    if (stack_.empty()) return;
    state_ = stack_.back();
    stack_.pop_back();
    cairo_restore(cr_);
}

void GraphicsContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void GraphicsContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double r) { cairo_rotate(cr_, r); }
void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m = toMatrix(t);
    cairo_transform(cr_, &m);
}

AffineTransform GraphicsContext::ctm() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Cairo names the parts by row and column, so the order is xx, yx, xy, yy to match a, b, c, d;
    // toMatrix makes the same pairing the other way.
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void GraphicsContext::clipToRect(const Rect& r) {
    // Drops a half-built path, which would otherwise become part of the clip. cairo_clip then
    // intersects with the clip already in force, so the area can shrink but not grow until
    // restore().
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_clip(cr_);
}

void GraphicsContext::clipToPath(const BezierPath& path) {
    cairo_new_path(cr_);
    path.addToCairo(cr_);
    cairo_set_fill_rule(cr_, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void GraphicsContext::clipToMask(const Rect& r, const std::shared_ptr<Image>& mask) {
    // The rectangle is clipped as well because paintWith pads the mask's edge pixels outwards;
    // without the clip, drawing outside the rectangle could show through.
    clipToRect(r);
    state_.mask = mask;
    // The transform is recorded now, so the mask stays where it was set even if the context is
    // moved or scaled before drawing. A null mask leaves just the rectangle clip.
    state_.maskTransform = ctm();
    state_.maskRect = r;
}

Rect GraphicsContext::clipBoundingBox() const {
    double x1, y1, x2, y2;
    // The extents are in the user space of the current transform, so the same clip reads
    // differently after scale() or translate().
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

void GraphicsContext::setFillColor(const Color& c) { state_.fill = c; }
void GraphicsContext::setStrokeColor(const Color& c) { state_.stroke = c; }
void GraphicsContext::setLineWidth(double w) { state_.lineWidth = w; }
void GraphicsContext::setLineCap(LineCap cap) { state_.cap = cap; }
void GraphicsContext::setLineJoin(LineJoin join) { state_.join = join; }
void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
    state_.dash = lengths;
    state_.dashPhase = phase;
}
void GraphicsContext::setShouldAntialias(bool antialias) {
    // Goes straight to Cairo and not into state_; cairo_save and cairo_restore carry it along with
    // the rest.
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// The clamp keeps alpha at 1 or below, and paintWith takes its direct route at exactly that upper
// end.
void GraphicsContext::setAlpha(double a) { state_.alpha = std::clamp(a, 0.0, 1.0); }
void GraphicsContext::setBlendMode(BlendMode m) {
    state_.blend = m;
    // Counts the choice of the mode and not the drawing done with it. The counter is outside
    // State, so restore() does not wind it back, and a caller can compare the values before and
    // after some drawing.
    switch (m) {
    case BlendMode::Clear:
    case BlendMode::Copy:
    case BlendMode::SourceIn:
    case BlendMode::SourceOut:
    case BlendMode::DestinationIn:
    case BlendMode::DestinationOut:
    case BlendMode::DestinationAtop:
    case BlendMode::XOR: ++destructiveBlends_; break;
    default: break;
    }
}
void GraphicsContext::setShadow(Size offset, double blur, const Color& color) {
    state_.shadowOffset = offset;
    state_.shadowBlur = blur;
    state_.shadowColor = color;
}
void GraphicsContext::clearShadow() { state_.shadowColor = Color::clearColor(); }

template <typename Draw>
void GraphicsContext::paintWith(Draw draw) {
    const State& s = state_;
    // A clear shadow colour is the mark for no shadow, whatever the offset and blur hold.
    bool shadow = !s.shadowColor.isClear();
    // The direct route: nothing has to be applied to the finished shape, so no off-screen group is
    // needed.
    if (!shadow && !s.mask && s.alpha >= 1) {
        cairo_set_operator(cr_, toCairo(s.blend));
        draw();
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        return;
    }
    // The drawing is collected in a transparent layer first, so alpha applies once to the result.
    // Overlapping parts, such as image pieces, then fade as one shape and do not show through each
    // other.
    cairo_push_group(cr_);
    draw();
    cairo_pattern_t* shape = cairo_pop_group(cr_);
    if (s.mask) {
        // Keep the shape only where the mask image is opaque.
        cairo_push_group(cr_);
        // The source is set before the matrix changes below. Cairo ties a source to the transform
        // in force when it is set, so the shape stays in place while the mask is positioned
        // separately.
        cairo_set_source(cr_, shape);
        cairo_save(cr_);
        cairo_matrix_t m = toMatrix(s.maskTransform);
        cairo_set_matrix(cr_, &m);
        cairo_translate(cr_, s.maskRect.minX(), s.maskRect.minY());
        // Maps mask pixels onto the mask rectangle: a mask 50 pixels wide over 100 points is
        // scaled by 2.
        cairo_scale(cr_, s.maskRect.width() / s.mask->pixelWidth(), s.maskRect.height() / s.mask->pixelHeight());
        cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(s.mask->surface());
        cairo_pattern_set_extend(maskPattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(maskPattern, CAIRO_FILTER_NEAREST);
        cairo_mask(cr_, maskPattern);
        cairo_pattern_destroy(maskPattern);
        cairo_restore(cr_);
        cairo_pattern_destroy(shape);
        // The masked result replaces the shape, so the shadow below follows the masked outline
        // too.
        shape = cairo_pop_group(cr_);
    }
    // Set only after the groups are finished: within them the drawing has to combine with the
    // default OVER, and the chosen mode is meant for what lies beneath.
    cairo_set_operator(cr_, toCairo(s.blend));
    if (shadow) {
        // A soft shadow drawn as a few offset copies of the shape in the shadow colour.
        int steps = s.shadowBlur > 0 ? 3 : 1;
        double spread = s.shadowBlur / 2;
        // The shadow's alpha is shared among the copies. With blur 4, nine copies are placed at
        // offsets of -2, 0 and 2 in both directions, each with a ninth of the alpha; with blur 0
        // one copy carries it whole.
        Color c = s.shadowColor.withAlpha(s.shadowColor.alpha * s.alpha / (steps * steps));
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < steps; ++j) {
                double dx = steps > 1 ? spread * (i - 1) : 0, dy = steps > 1 ? spread * (j - 1) : 0;
                cairo_save(cr_);
                cairo_translate(cr_, s.shadowOffset.width + dx, s.shadowOffset.height + dy);
                setColor(cr_, c);
                // The shape serves as a stencil: its alpha decides where the shadow colour goes,
                // and its own colours are ignored.
                cairo_mask(cr_, shape);
                cairo_restore(cr_);
            }
    }
    cairo_set_source(cr_, shape);
    cairo_paint_with_alpha(cr_, s.alpha);
    cairo_pattern_destroy(shape);
    // Back to OVER, which later paintWith calls count on when they draw inside a group.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
}

// Sets the full stroke style on each call, since Cairo keeps these values from one stroke to the
// next. An empty dash list passes a count of 0, which turns dashing off.
void GraphicsContext::applyStroke(double width, LineCap cap, LineJoin join, const std::vector<double>& dash,
                                  double phase, double miter) {
    cairo_set_line_width(cr_, width);
    cairo_set_line_cap(cr_, cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, miter);
    cairo_set_dash(cr_, dash.data(), static_cast<int>(dash.size()), phase);
}

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::addPath(const BezierPath& path) { path.addToCairo(cr_); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void GraphicsContext::addLineTo(Point p) {
    // The first point of a path has nothing to connect to, so it starts a new subpath.
    if (cairo_has_current_point(cr_)) cairo_line_to(cr_, p.x, p.y);
    else cairo_move_to(cr_, p.x, p.y);
}
void GraphicsContext::closePath() { cairo_close_path(cr_); }

void GraphicsContext::fillPath(bool evenOdd) {
    // The built path is taken out of the context and put back inside the lambda, so it lands in
    // the target that paintWith chose. The context is left with an empty path, and the copy must
    // be destroyed here.
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    paintWith([&] {
        cairo_append_path(cr_, path);
        cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setColor(cr_, state_.fill);
        cairo_fill(cr_);
    });
    cairo_path_destroy(path);
}

void GraphicsContext::strokePath() {
    cairo_path_t* path = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    paintWith([&] {
        cairo_append_path(cr_, path);
        // The state has no miter limit, so context paths use a fixed 10; stroke() takes the limit
        // from its path.
        applyStroke(state_.lineWidth, state_.cap, state_.join, state_.dash, state_.dashPhase, 10);
        setColor(cr_, state_.stroke);
        cairo_stroke(cr_);
    });
    cairo_path_destroy(path);
}

void GraphicsContext::fill(const BezierPath& path) {
    cairo_new_path(cr_);
    paintWith([&] {
        path.addToCairo(cr_);
        cairo_set_fill_rule(cr_, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setColor(cr_, state_.fill);
        cairo_fill(cr_);
    });
}

void GraphicsContext::stroke(const BezierPath& path) {
    cairo_new_path(cr_);
    paintWith([&] {
        path.addToCairo(cr_);
        applyStroke(path.lineWidth, path.lineCap, path.lineJoin, path.dashPattern, path.dashPhase, path.miterLimit);
        setColor(cr_, state_.stroke);
        cairo_stroke(cr_);
    });
}

void GraphicsContext::fillRect(const Rect& r) { fill(BezierPath::rect(r)); }

void GraphicsContext::strokeRect(const Rect& r) {
    BezierPath p = BezierPath::rect(r);
    // stroke() reads the style from the path and not from the state, so the context's width and
    // dashes are copied over first.
    p.lineWidth = state_.lineWidth;
    p.dashPattern = state_.dash;
    stroke(p);
}

void GraphicsContext::clearRect(const Rect& r) {
    // Clearing removes what lies below, so it counts like a destructive blend mode. It bypasses
    // paintWith: the state's alpha, shadow and mask play no part, while the clip still applies.
    ++destructiveBlends_;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::fillEllipse(const Rect& r) { fill(BezierPath::ovalInRect(r)); }

void GraphicsContext::strokeEllipse(const Rect& r) {
    BezierPath p = BezierPath::ovalInRect(r);
    p.lineWidth = state_.lineWidth;
    stroke(p);
}

void GraphicsContext::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    addStops(p, g);
    // With options 0 the area beyond the end stops stays unpainted; another value carries the end
    // colours outwards. The gradient is painted over the whole clip, so callers limit it by
    // clipping first.
    cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    paintWith([&] {
        cairo_set_source(cr_, p);
        cairo_paint(cr_);
    });
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1, unsigned options) {
    cairo_pattern_t* p = cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1);
    addStops(p, g);
    cairo_pattern_set_extend(p, options ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    paintWith([&] {
        cairo_set_source(cr_, p);
        cairo_paint(cr_);
    });
    cairo_pattern_destroy(p);
}

void GraphicsContext::drawImage(const Image& image, const Rect& r, double alpha) {
    // This alpha multiplies with the state's: 0.5 here under a state alpha of 0.5 gives 0.25.
    paintWith([&] { drawImageSlices(cr_, image, r, alpha); });
}

void GraphicsContext::paintCustom(const std::function<void(cairo_t*)>& draw) {
    // The callback may be running inside a group, so its saves, restores and groups must balance
    // before it returns.
    paintWith([&] { draw(cr_); });
}

std::shared_ptr<Image> GraphicsContext::takeImage(std::unique_ptr<GraphicsContext> context) {
    if (!context || !context->surface_) return nullptr;
    // An opaque context's pixels are stored otherwise than an image's: those are converted.
    if (cairo_image_surface_get_format(context->surface_) != CAIRO_FORMAT_ARGB32) return context->makeImage();
    cairo_surface_flush(context->surface_);
    // The extra reference is for the image to own. The context's own reference goes with reset(),
    // which leaves the image as holder of the pixels.
    auto image = Image::adoptSurface(cairo_surface_reference(context->surface_), context->scale_);
    context.reset();  // nothing draws into the image's pixels any more
    return image;
}

std::shared_ptr<Image> GraphicsContext::makeImage() const {
    if (!surface_) return nullptr;
    // Finishes pending drawing so the copy sees it. The snapshot has its own surface, and later
    // drawing in this context does not alter it.
    cairo_surface_flush(surface_);
    int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, surface_, 0, 0);
    // SOURCE replaces the pixels, alpha included, and an opaque RGB24 context comes out as ARGB32
    // with full alpha.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::adoptSurface(copy, scale_);
}

}  // namespace platform
