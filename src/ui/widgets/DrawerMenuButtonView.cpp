/*
 * Paints three bars in colours picked by whether the button is highlighted at the moment of
 * drawing. The colour setters store a value and ask for a redraw. The touch, selection and
 * highlight overrides let Button update its state first and then ask for a redraw, because the
 * bars are painted from that state and would otherwise keep their old look.
 */
#include "ui/widgets/DrawerMenuButtonView.h"

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

namespace pos {

using namespace platform;

// Colour parts are fractions of 1, so 139.0 / 255 is about 0.545. The .0 matters: in whole numbers
// 139 / 255 would be 0.
DrawerMenuButtonView::DrawerMenuButtonView(const Rect& frame)
    : Button(frame),
      menuButtonNormalColor(Color::white(1, static_cast<float>(0.9))),
      menuButtonHighlightedColor(Color::rgb(static_cast<float>(139.0 / 255), static_cast<float>(135.0 / 255),
                                            static_cast<float>(136.0 / 255), static_cast<float>(0.9))),
      shadowNormalColor(Color::white(0, 0.5)),
      shadowHighlightedColor(Color::white(0, static_cast<float>(0.2))) {}

// Compares the whole state value, not single bits, so highlighted combined with another state has
// no colour here.
std::optional<Color> DrawerMenuButtonView::menuButtonColorForState(unsigned state) const {
    if (state == StateNormal) return menuButtonNormalColor;
    if (state == StateHighlighted) return menuButtonHighlightedColor;
    return std::nullopt;
}

std::optional<Color> DrawerMenuButtonView::shadowColorForState(unsigned state) const {
    if (state == StateNormal) return shadowNormalColor;
    if (state == StateHighlighted) return shadowHighlightedColor;
    return std::nullopt;
}

// A state other than these two stores nothing. Assigning the public colour field directly would
// skip the redraw.
void DrawerMenuButtonView::setMenuButtonColor(const Color& color, unsigned state) {
    if (state == StateNormal) menuButtonNormalColor = color;
    if (state == StateHighlighted) menuButtonHighlightedColor = color;
    setNeedsDisplay();
}

void DrawerMenuButtonView::setShadowColor(const Color& color, unsigned state) {
    if (state == StateNormal) shadowNormalColor = color;
    if (state == StateHighlighted) shadowHighlightedColor = color;
    setNeedsDisplay();
}

void DrawerMenuButtonView::touchesBegan(const TouchSet& touches, const Event& event) {
    Button::touchesBegan(touches, event);
    setNeedsDisplay();
}

void DrawerMenuButtonView::touchesEnded(const TouchSet& touches, const Event& event) {
    Button::touchesEnded(touches, event);
    setNeedsDisplay();
}

void DrawerMenuButtonView::touchesCancelled(const TouchSet& touches, const Event& event) {
    Button::touchesCancelled(touches, event);
    setNeedsDisplay();
}

void DrawerMenuButtonView::setSelected(bool selected) {
    Button::setSelected(selected);
    setNeedsDisplay();
}

void DrawerMenuButtonView::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    setNeedsDisplay();
}

// States without colours of their own (selected, disabled) draw as highlighted when
// highlighted and as normal otherwise.
void DrawerMenuButtonView::drawRect(GraphicsContext& context, const Rect&) {
    const double w = bounds().width(), h = bounds().height();
    // In a 50 by 50 button the bars are 40 wide from x = 5 and 8 high with gaps of 6, so they
    // start at y = 6, 20 and 34 and the last ends at 42.
    const double barWidth = 0.8 * w, barHeight = 0.16 * h, gap = 0.12 * h, left = 0.1 * w;
    const unsigned shown = isHighlighted() ? StateHighlighted : StateNormal;
    // Dereferencing is valid because shown is one of the two states that have colours.
    const Color fill = *menuButtonColorForState(shown);
    const Color shadow = *shadowColorForState(shown);
    for (int i = 0; i < 3; ++i) {
        const double y = gap + i * (barHeight + gap);
        // Saving and restoring around each bar keeps its shadow and fill from leaking into later
        // drawing.
        context.save();
        context.setShadow(Size{0, 1}, 0, shadow);
        context.setFillColor(fill);
        context.fill(BezierPath::roundedRect(Rect(left, y, barWidth, barHeight), 1));
        context.restore();
    }
}

}  // namespace pos
