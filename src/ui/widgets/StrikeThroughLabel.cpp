/*
 * Lets the base label draw its text and then, when the flag is set, fills a bar one point high at
 * half the height of the rect. The bar's width is measured from the text, and its left edge
 * follows the alignment.
 */
#include "ui/widgets/StrikeThroughLabel.h"

#include "platform/graphics/TextLayout.h"

using namespace platform;

namespace pos {

void StrikeThroughLabel::setStrikeThroughEnabled(bool enabled) {
    strikeThroughEnabled_ = enabled;
    // A copy, because the label's text is emptied before it is set again.
    const std::string previous = text();
    setText("");
    setText(previous);
}

void StrikeThroughLabel::drawTextInRect(GraphicsContext& context, const Rect& rect) {
    Label::drawTextInRect(context, rect);
    if (!strikeThroughEnabled_) return;
    // Measured on one line whatever the line breaks: the line follows the first line's width.
    const double textWidth = TextLayout::sizeOfLine(text(), font()).width;
    const double w = rect.width();
    // In a rect 100 wide with text 40 wide, the bar starts at 60 for right, 30 for centre and 0
    // for other alignments.
    double x = 0;
    if (textAlignment() == TextAlignment::Right)
        x = w - textWidth;
    else if (textAlignment() == TextAlignment::Center)
        x = w * 0.5 - textWidth * 0.5;
    context.fillRect(Rect(rect.minX() + x, rect.minY() + rect.height() * 0.5, textWidth, 1));
}

}  // namespace pos
