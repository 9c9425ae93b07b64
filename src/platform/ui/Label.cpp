/*
 * Measures and draws a label's text. drawRect gets a vertically centred rect from
 * textRectForBounds and hands it to drawTextInRect, and both take the shrunken font and state
 * colours from effectiveAttributes. Measuring goes through a cache that holds one result.
 */
#include "platform/ui/Label.h"

#include <algorithm>

#include "platform/graphics/TextLayout.h"

namespace platform {

Label::Label(const Rect& frame) : View(frame) {
    attributes_.numberOfLines = 1;
    attributes_.lineBreakMode = LineBreakMode::TruncateTail;
    setUserInteractionEnabled(false);
}

void Label::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}

double Label::effectiveFontSize() const {
    if (!adjustsFontSizeToFitWidth || attributes_.numberOfLines != 1) return attributes_.font.pointSize();
    return TextLayout::fittingFontSize(text_, attributes_.font, bounds().width(), minimumScaleFactor);
}

TextAttributes Label::effectiveAttributes() const {
    TextAttributes a = attributes_;
    a.font = a.font.withSize(effectiveFontSize());
    if (highlighted) a.color = highlightedTextColor;
    // The fade comes after the highlight, so a label that is both draws the highlight colour at
    // half its alpha.
    if (!enabled) a.color = a.color.withAlpha(a.color.alpha * 0.5);
    return a;
}

Rect Label::textRectForBounds(const Rect& b, int numberOfLines) const {
    TextAttributes a = effectiveAttributes();
    a.numberOfLines = numberOfLines;
    Size s = measuredSize(a, {b.width(), b.height()});
    // Text 16 high in bounds 40 high starts 12 down; text taller than the bounds starts above
    // them.
    return Rect(b.minX(), b.minY() + (b.height() - s.height) / 2, b.width(), s.height);
}

Size Label::measuredSize(const TextAttributes& a, Size box) const {
    Measure& m = measure_;
    // The key is compared with the current values on each call, so the setters needn't clear the
    // cache.
    if (m.text != text_ || !(m.font == a.font) || m.lineBreakMode != a.lineBreakMode ||
        m.numberOfLines != a.numberOfLines || !(m.box == box)) {
        m = Measure{text_, a.font, a.lineBreakMode, a.numberOfLines, box, TextLayout::boundingSize(text_, a, box)};
    }
    return m.size;
}

bool Label::showsWholeText() const {
    // Uses the same rect and room as drawRect, so the answer agrees with what is drawn.
    const Rect room = roomFor(textRectForBounds(bounds(), attributes_.numberOfLines));
    return TextLayout::showsWhole(text_, effectiveAttributes(), {room.width(), room.height()});
}

// The lines may use the room down to the bounds' bottom: drawn, they can stand a fraction
// taller than measured, and a height cut to the measure would drop a last line that fits
// the bounds for an ellipsis.
void Label::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    TextAttributes a = effectiveAttributes();
    if (!shadowColor.isClear()) context.setShadow(shadowOffset, 0, shadowColor);
    TextLayout::draw(context, text_, roomFor(rect), a);
}

Rect Label::roomFor(const Rect& rect) const {
    // A rect 16 high starting at 12 in bounds 40 high grows to 28.
    return Rect(rect.minX(), rect.minY(), rect.width(), std::max(rect.height(), bounds().maxY() - rect.minY()));
}

void Label::drawRect(GraphicsContext& context, const Rect&) {
    if (text_.empty()) return;
    drawTextInRect(context, textRectForBounds(bounds(), attributes_.numberOfLines));
}

Size Label::sizeThatFits(Size size) const {
    TextAttributes a = attributes_;
    // A single line ignores the offered width. The fitting size is also taken at the full font
    // size, before any shrinking.
    double width = attributes_.numberOfLines == 1 ? 0 : size.width;
    return TextLayout::boundingSize(text_, a, {width, 0});
}

std::vector<std::string> Label::visibleTexts() const {
    if (text_.empty()) return {};
    return {text_};
}

}  // namespace platform
