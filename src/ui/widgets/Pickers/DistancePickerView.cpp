/*
 * Keeps two texts per column, one to show and one to size by, and turns them into Label subviews
 * when the view gains a window. Until then the texts wait in maps keyed by column. Afterwards a
 * label is found again by its tag, the column plus one, and is refreshed or faded to a new text.
 */
#include "ui/widgets/Pickers/DistancePickerView.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Label.h"

namespace pos {

using namespace platform;

DistancePickerView::DistancePickerView(const Rect& frame) : PickerView(frame) {}

void DistancePickerView::addLabel(const std::string& text, int component,
                                  const std::optional<std::string>& longestString) {
    labels_[component] = text;
    longest_[component] = longestString.value_or(text);
}

std::string DistancePickerView::longestString(int component) const {
    auto it = longest_.find(component);
    return it == longest_.end() ? std::string() : it->second;
}

void DistancePickerView::updateLabel(const std::string& text, int component) {
    auto label = std::dynamic_pointer_cast<Label>(viewWithTag(component + 1));
    if (label && label->text() == text) return;
    labels_[component] = text;
    // With no label made yet, storing the text is enough: didMoveToWindow shows it later.
    if (!label) return;
    View::animate(kLabelFadeDuration, 0, CurveEaseInOut, [label, text] {
        label->setAlpha(0);
        label->setText(text);
        label->setAlpha(1);
    });
}

void DistancePickerView::didMoveToWindow() {
    PickerView::didMoveToWindow();
    if (!window() || labels_.empty()) return;
    const Font font = Font::boldSystemFont(kLabelFontSize);
    const int columns = numberOfComponents();
    double total = 0;
    for (int c = 0; c < columns; ++c) total += rowSize(c).width;
    // x starts at the left edge of the centred columns and moves to each column's right edge. In
    // bounds 320 wide, columns of 100 and 60 give 80, then 180 and 240; a label 30 wide on the
    // first column starts at 180 - 30 - 7 = 143.
    double x = (bounds().width() - total) / 2;
    for (int c = 0; c < columns; ++c) {
        x += rowSize(c).width;
        auto stored = labels_.find(c);
        if (stored == labels_.end()) continue;
        // Sized by the longest text rather than the current one, because updateLabel changes the
        // text but not the frame.
        const Size size = TextLayout::sizeOfLine(longestString(c), font);
        auto label = std::dynamic_pointer_cast<Label>(viewWithTag(c + 1));
        const bool made = !label;
        if (made) {
            const double gap = c == columns - 1 ? 5 : 7;
            label = std::make_shared<Label>(Rect(x - size.width - gap, bounds().height() / 2 - size.height / 2 - 0.5,
                                                 size.width, size.height));
        }
        label->setText(stored->second);
        label->setFont(font);
        label->setBackgroundColor(Color::clearColor());
        label->shadowColor = Color::whiteColor();
        label->shadowOffset = Size{0, 1};
        label->setTag(c + 1);
        // Added last, so it draws above the wheel and its selection band.
        if (made) addSubview(label);
        if (delegate) delegate->didSelectRow(*this, selectedRow(c), c);
    }
}

}  // namespace pos
