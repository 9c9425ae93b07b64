#pragma once
// A 2-D drawing context on Cairo: state stack, transforms, clipping by rectangle, path or
// image mask, fills and strokes, gradients, blend modes, shadows, alpha, images and text.
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Gradient.h"

struct _cairo;
struct _cairo_surface;

namespace platform {

class Image;

enum class BlendMode {
    Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, SoftLight,
    HardLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity, Clear, Copy,
    SourceIn, SourceOut, SourceAtop, DestinationOver, DestinationIn, DestinationOut,
    DestinationAtop, XOR, PlusLighter,
};

enum GradientDrawingOptions : unsigned { DrawsBeforeStart = 1, DrawsAfterEnd = 2 };

class GraphicsContext {
public:
    // An off-screen bitmap context of a size in points; pixels = points * scale.
    static std::unique_ptr<GraphicsContext> makeImageContext(Size size, bool opaque, double scale = 1);
    // Draws into an existing cairo context (not owned), e.g. a window surface.
    explicit GraphicsContext(_cairo* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The phone's image-context stack: begin pushes a bitmap context that becomes current,
    // imageFromCurrentImageContext snapshots it, end pops it.
    static void beginImageContext(Size size, bool opaque = false, double scale = 1);
    static std::shared_ptr<Image> imageFromCurrentImageContext();
    static void endImageContext();
    // The context drawing code draws into (drawRect, layer drawing, image contexts); null
    // outside drawing.
    static GraphicsContext* current();
    static void pushCurrent(GraphicsContext* context);
    static void popCurrent();

    void save();
    void restore();

    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void concat(const AffineTransform& t);
    AffineTransform ctm() const;

    void clipToRect(const Rect& r);
    void clipToPath(const BezierPath& path);
    // Later drawing is kept where the image (its alpha) is opaque, stretched over the rect.
    void clipToMask(const Rect& r, const std::shared_ptr<Image>& mask);
    Rect clipBoundingBox() const;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    // How many times drawing chose a mode that removes what lies below (clear, copy, the
    // source-in/out and destination modes, xor); a view's layer uses it to learn whether
    // the view must draw in a buffer of its own.
    unsigned long destructiveBlendCount() const { return destructiveBlends_; }
    // Hard edges for shapes and text when off (grey scanning pictures want them).
    void setShouldAntialias(bool antialias);
    // A blur of 0 gives a hard shadow; a clear colour turns the shadow off.
    void setShadow(Size offset, double blur, const Color& color);
    void clearShadow();

    // Path building in the context, as with the phone's context path functions.
    void beginPath();
    void addPath(const BezierPath& path);
    void moveTo(Point p);
    void addLineTo(Point p);
    void closePath();
    void fillPath(bool evenOdd = false);
    void strokePath();

    void fill(const BezierPath& path);
    // Uses the path's own line width, caps, joins and dashes.
    void stroke(const BezierPath& path);
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void clearRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);

    void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = 0);
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, unsigned options = 0);

    // Image drawn stretched into the rect at the current alpha and blend mode.
    void drawImage(const Image& image, const Rect& r, double alpha = 1);

    // Runs custom cairo drawing with the state's alpha, blend mode, shadow and mask.
    void paintCustom(const std::function<void(_cairo*)>& draw);

    // A snapshot of an image context's pixels; null for a context over a foreign surface.
    std::shared_ptr<Image> makeImage() const;
    // The finished drawing of an image context as an image, without copying its pixels: the
    // context is used up. Null for a null context or one over a foreign surface.
    static std::shared_ptr<Image> takeImage(std::unique_ptr<GraphicsContext> context);
    _cairo* cairo() const { return cr_; }

private:
    struct State {
        Color fill = Color::blackColor();
        Color stroke = Color::blackColor();
        double lineWidth = 1;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        std::vector<double> dash;
        double dashPhase = 0;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        Size shadowOffset;
        double shadowBlur = 0;
        Color shadowColor = Color::clearColor();
        std::shared_ptr<Image> mask;
        AffineTransform maskTransform;  // user space of the mask rect, as device transform
        Rect maskRect;
    };
    GraphicsContext(_cairo* cr, _cairo_surface* surface, double scale);
    // Runs a drawing operation with the state's alpha, blend mode, shadow and mask.
    template <typename Draw>
    void paintWith(Draw draw);
    void applyStroke(double lineWidth, LineCap cap, LineJoin join, const std::vector<double>& dash,
                     double phase, double miter);

    _cairo* cr_ = nullptr;
    _cairo_surface* surface_ = nullptr;  // owned for image contexts
    double scale_ = 1;
    bool ownsContext_ = false;
    unsigned long destructiveBlends_ = 0;
    State state_;
    std::vector<State> stack_;
};

}  // namespace platform
