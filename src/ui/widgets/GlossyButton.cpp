/*
 * Paints a button in layers: drawRect runs paint on the context or on an offscreen image, and
 * paint fills the border shape first, then lets the body cover all but its rim. The outlines come
 * from the virtual pathForButton at growing insets, so a subclass reshapes border and body by
 * overriding that one method. The body gradients are grey, and the tint is blended over them.
 * Style fields are read while drawing and assigning them asks for no redraw, so follow a change
 * with setNeedsDisplay, as the two presets do.
 */
#include "ui/widgets/GlossyButton.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Screen.h"
#include "ui/widgets/ButtonGlossyLabels.h"

namespace pos {

using namespace platform;

namespace {

Gradient greyGradient(std::initializer_list<double> greys, std::vector<double> locations = {}) {
    Gradient g;
    for (double grey : greys) g.colors.push_back(Color::white(grey, 1));
    g.locations = std::move(locations);
    return g;
}

void verticalGradient(GraphicsContext& context, const Gradient& gradient, const Rect& over) {
    context.drawLinearGradient(gradient, Point{over.minX(), over.minY()}, Point{over.minX(), over.maxY()});
}

}  // namespace

GlossyButton::GlossyButton(const Rect& frame) : Button(frame, ButtonType::Custom) { setGradientType(0); }

// Type 1 drops from 0.6 to 0.5 between the stops 0.47 and 0.53, which shows as a band across the
// middle; type 4 has equal ends and gives a flat body.
void GlossyButton::setGradientType(int type) {
    switch (type) {
        case 0: backgroundGradient_ = greyGradient({0.5, 0.35}); break;
        case 1: backgroundGradient_ = greyGradient({0.7, 0.6, 0.5, 0.45}, {0, 0.47, 0.53, 1}); break;
        case 2: backgroundGradient_ = greyGradient({0.8, 0.2}); break;
        case 3: backgroundGradient_ = greyGradient({0.9, 0.5, 0.5}, {0, 0.7, 1}); break;
        case 4: backgroundGradient_ = greyGradient({0.5, 0.5}); break;
        default: break;
    }
}

Rect GlossyButton::insetBounds() const {
    const Rect b = bounds();
    return Rect(b.minX() + buttonInsets.left, b.minY() + buttonInsets.top,
                b.width() - buttonInsets.left - buttonInsets.right, b.height() - buttonInsets.top - buttonInsets.bottom);
}

// The radius shrinks with the inset so that nested outlines keep an even rim round the corners:
// radius 4 at inset 1 gives 3, and from inset 4 on the corners are square.
BezierPath GlossyButton::pathForButton(double inset) const {
    return BezierPath::roundedRect(insetBounds().insetBy(inset, inset), std::max(buttonCornerRadius - inset, 0.0));
}

void GlossyButton::setActionSheetButtonWithColor(const Color& color) {
    tintColor = color;
    setGradientType(1);
    titleLabel()->setFont(Font::boldSystemFont(17));
    ButtonGlossyLabels::useWhiteLabel(*this, false);
    buttonCornerRadius = 8;
    strokeType = BevelStroke;
    buttonBorderWidth = 3;
    borderColor = Color::white(0.2, 0.8);
    setNeedsDisplay();
}

void GlossyButton::setNavigationButtonWithColor(const Color& color) {
    tintColor = color;
    disabledBorderColor = Color::lightGrayColor();
    setGradientType(1);
    titleLabel()->setFont(Font::boldSystemFont(12));
    ButtonGlossyLabels::useWhiteLabel(*this, false);
    setTitleColor(Color::white(0.5, 1), StateDisabled);
    buttonCornerRadius = 4;
    strokeType = RaisedStroke;
    buttonBorderWidth = 1;
    innerBorderWidth = 0;
    setNeedsDisplay();
}

void GlossyButton::stateDidChange() {
    Button::stateDidChange();
    setNeedsDisplay();
}

Color GlossyButton::currentTint() const {
    if (isEnabled()) return tintColor.value_or(Color::whiteColor());
    return disabledColor.value_or(Color::lightGrayColor());
}

// A disabled button without its own border colour keeps the normal one, whereas currentTint then
// drops the tint for light grey.
Color GlossyButton::currentBorderColor() const {
    if (isEnabled()) return borderColor.value_or(Color::darkGrayColor());
    return disabledBorderColor.value_or(borderColor.value_or(Color::darkGrayColor()));
}

void GlossyButton::drawRect(GraphicsContext& context, const Rect& rect) {
    if (backgroundOpacity < 1) {
        // Painted apart and laid down at the opacity, so border and body fade together.
        auto offscreen = GraphicsContext::makeImageContext(bounds().size, false, Screen::main().scale());
        if (offscreen) {
            paint(*offscreen);
            if (auto image = offscreen->makeImage()) context.drawImage(*image, Rect(0, 0, bounds().width(), bounds().height()), backgroundOpacity);
        }
    } else {
        paint(context);
    }
    Button::drawRect(context, rect);
}

void GlossyButton::paint(GraphicsContext& context) {
    context.save();
    if (buttonBorderWidth > 0) drawBorder(context);
    drawTintColorButton(context, currentTint(), isHighlighted());
    context.restore();
}

void GlossyButton::drawBorder(GraphicsContext& context) {
    const Color border = currentBorderColor();
    const Rect b = bounds();
    context.save();
    switch (strokeType) {
        case FilledStroke:
            context.setFillColor(border);
            context.fill(pathForButton(0));
            break;
        case RaisedStroke: {
            context.setFillColor(Color::white(0.9, 1));
            context.fill(pathForButton(0));
            // The border shape is inset by s and moved up by s, so it meets the light shape's top
            // edge and leaves 2s of it showing below. A border width of 1 gives 0.25, raised to
            // 0.5, hence a light edge of 1 point.
            const double s = std::clamp(buttonBorderWidth / 4, 0.5, 2.0);
            BezierPath raised = pathForButton(s);
            raised.apply(AffineTransform::translation(0, -s));
            context.setFillColor(border);
            context.fill(raised);
            break;
        }
        case BevelStroke: {
            context.setFillColor(border);
            context.fill(pathForButton(0));
            // Under the even-odd rule the area inside both outlines counts as outside, which
            // leaves a ring 1 point wide for the gradient to shade.
            BezierPath ring = pathForButton(0);
            ring.append(pathForButton(1));
            ring.usesEvenOddFillRule = true;
            context.clipToPath(ring);
            context.setBlendMode(BlendMode::Overlay);
            verticalGradient(context, greyGradient({0.25, 1.0}), b);
            break;
        }
        case GradientStroke: {
            context.clipToPath(pathForButton(0));
            const bool inverted = isHighlighted() && invertGraidentOnSelected;
            verticalGradient(context, inverted ? greyGradient({0.2, 0.5, 0.6}, {0, 0.1, 1})
                                               : greyGradient({0.9, 0.5, 0.2}, {0, 0.1, 1}), b);
            context.setBlendMode(BlendMode::Overlay);
            context.setFillColor(border);
            context.fillRect(b);
            break;
        }
        // NoStroke paints nothing here, yet buttonBorderWidth still insets the body: with the
        // default widths of 1 and 1 it starts 2 points in.
        default: break;
    }
    // Drops the clip and the Overlay mode of the bevel and gradient styles, which would otherwise
    // carry over to the body painted next.
    context.restore();
}

void GlossyButton::drawTintColorButton(GraphicsContext& context, const Color& tint, bool isSelected) {
    const Rect b = bounds();
    context.save();
    if (innerBorderWidth > 0) {
        context.clipToPath(pathForButton(buttonBorderWidth));
        verticalGradient(context, greyGradient({0.55, 0.4}), b);
    }
    const double inset = buttonBorderWidth + innerBorderWidth;
    context.clipToPath(pathForButton(inset));
    const Rect body = b.insetBy(inset, inset);
    const bool upsideDown = isSelected && invertGraidentOnSelected;
    context.drawLinearGradient(backgroundGradient_, Point{body.minX(), upsideDown ? body.maxY() : body.minY()},
                               Point{body.minX(), upsideDown ? body.minY() : body.maxY()});
    // The gloss goes on before the tint, so that the tint colours it as well.
    if (extraShadingType != NoShading) drawGloss(context, body);
    // Overlay keeps the light and shade of the grey below: grey 0.5 shows the tint itself, and
    // grey 0.35 shows 2 × 0.35 = 70 % of each tint channel.
    context.setBlendMode(BlendMode::Overlay);
    context.setFillColor(tint);
    context.fillRect(b);
    if (isSelected) {
        context.setBlendMode(BlendMode::Multiply);
        context.setFillColor(Color::lightGrayColor());
        context.fillRect(b);
    }
    context.restore();
}

void GlossyButton::drawGloss(GraphicsContext& context, const Rect& body) {
    const double x = body.minX(), y = body.minY(), w = body.width(), h = body.height();
    const Gradient gloss = greyGradient({0.8, 0.55});
    context.save();
    context.setBlendMode(BlendMode::Lighten);
    switch (extraShadingType) {
        case TopHalfGloss:
            // The shape starts one corner radius above the body, so its upper rounding falls
            // outside and only the lower corners show. With h = 40 and radius 4 it runs from −4 to
            // 20.
            context.clipToPath(BezierPath::roundedRect(Rect(x, y - buttonCornerRadius, w, h / 2 + buttonCornerRadius),
                                                       buttonCornerRadius));
            context.drawLinearGradient(gloss, Point{x, y - buttonCornerRadius}, Point{x, y + 0.7 * h});
            break;
        case LeftEllipseGloss:
            // The ellipse is centred on the body's left edge and reaches down to y + 0.67 h there;
            // its lower edge rises to about 0.4 h at the right side. RightEllipseGloss mirrors
            // this by centring on the right edge.
            context.clipToPath(BezierPath::ovalInRect(Rect(x - 2 * w, y - 3.33 * h, 4 * w, 4 * h)));
            context.drawLinearGradient(gloss, Point{x, y}, Point{x + w / 2, y + 0.7 * h});
            break;
        case RightEllipseGloss:
            context.clipToPath(BezierPath::ovalInRect(Rect(x - w, y - 3.33 * h, 4 * w, 4 * h)));
            context.drawLinearGradient(gloss, Point{x + w, y}, Point{x + w / 2, y + 0.7 * h});
            break;
        default: break;
    }
    context.restore();
}

}  // namespace pos
