/*
 * Edits, measures and draws a multi-line text inside a scroll view. Typing and deleting both end
 * in replaceRange, which asks the delegate, changes the text, moves the caret, remeasures and then
 * reports the change. Editing starts from a tap through becomeFirstResponder, and the begin
 * callbacks come from the didBecomeFirstResponder hook. Text and selection change together, so
 * that the selection stays within the text in UTF-16 units.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/GestureRecognizer.h"

namespace platform {

namespace {

// A single tap on an editable text view starts editing it. Being the text view's own, it
// recognizes before the tap recognizers of the views around it, so a screen's tap that ends
// editing (tap anywhere to close the keyboard) cannot take the very tap meant to start it. On a
// text view that is not editable it fails at once and leaves the tap to those around it.
class TextViewFocusTap : public TapGestureRecognizer {
public:
    TextViewFocusTap()
        : TapGestureRecognizer([](GestureRecognizer& tap) {
              if (auto* text = dynamic_cast<TextView*>(tap.view())) text->becomeFirstResponder();
          }) {
        cancelsTouchesInView = false;
    }
    void touchesBegan(const TouchSet& touches, const Event& event) override {
        TapGestureRecognizer::touchesBegan(touches, event);
        auto* text = dynamic_cast<TextView*>(view());
        // The base class sees the touch first, then this check fails the tap, so editable is read
        // anew at each touch and can change at any time.
        if (!text || !text->editable) fail();
    }
    std::string className() const override { return "TextViewFocusTap"; }
};

}  // namespace

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setBackgroundColor(Color::whiteColor());
    bounces = true;
    addGestureRecognizer(std::make_shared<TextViewFocusTap>());
}

void TextView::setText(const std::string& text) {
    text_ = text;
    // The caret goes to the end, since the old selection may lie beyond the new text. Neither the
    // delegate nor the notification center hears of it.
    selection_ = {TextEncoding::utf16Length(text_), 0};
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange r) {
    size_t len = TextEncoding::utf16Length(text_);
    // The location is clamped before the length, which is then limited to what is left: with 5
    // units, {4, 9} becomes {4, 1}.
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    selection_ = r;
    if (delegate_) delegate_->textViewDidChangeSelection(*this);
}

void TextView::updateContentSize() {
    TextAttributes a;
    a.font = font;
    a.numberOfLines = 0;
    double width = bounds().width() - textContainerInset.left - textContainerInset.right;
    // An empty text is measured as a space so that the content keeps the height of one line.
    Size s = TextLayout::boundingSize(text_.empty() ? " " : text_, a, {width, 0});
    setContentSize({bounds().width(), s.height + textContainerInset.top + textContainerInset.bottom});
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // Holds the view alive through the callbacks, as the delegate may drop the last other
    // reference to it. The other editing methods do the same.
    auto keep = shared();
    if (delegate_ && !delegate_->textViewShouldBeginEditing(*this)) return false;
    return ScrollView::becomeFirstResponder();
}

// Before the keyboard comes up, so that it shows what the delegate chose.
void TextView::didBecomeFirstResponder() {
    if (delegate_) delegate_->textViewDidBeginEditing(*this);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, {}, this);
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = shared();
    if (delegate_ && !delegate_->textViewShouldEndEditing(*this)) return false;
    // The did-end callback and notification go out only after both the delegate and the base class
    // have agreed to end editing.
    if (!ScrollView::resignFirstResponder()) return false;
    if (delegate_) delegate_->textViewDidEndEditing(*this);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, {}, this);
    return true;
}

bool TextView::replaceRange(TextRange range, const std::string& text) {
    auto keep = shared();
    if (delegate_ && !delegate_->textViewShouldChangeText(*this, range, text)) return false;
    text_ = TextInput::replace(text_, range, text);
    // The caret lands behind the inserted text: replacing {1, 3} of "hello" with "a" gives "hao"
    // and caret 2. The next line limits it to the new length, for a range that began past the end.
    selection_ = {std::min(range.location, TextEncoding::utf16Length(text_)) + TextEncoding::utf16Length(text), 0};
    selection_.location = std::min(selection_.location, TextEncoding::utf16Length(text_));
    updateContentSize();
    setNeedsDisplay();
    if (delegate_) delegate_->textViewDidChange(*this);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextView::insertText(const std::string& text) { return replaceRange(selection_, text); }

bool TextView::deleteBackward() {
    if (selection_.length > 0) return replaceRange(selection_, "");
    if (selection_.location == 0) return false;
    // Only the text before the caret is looked at, so the range found at its end is also valid in
    // the whole text. With the caret at 2 in "abc", {1, 1} is deleted.
    std::string before = TextEncoding::utf16Substring(text_, 0, selection_.location);
    TextRange last = TextInput::lastCharacterRange(before);
    return replaceRange(last, "");
}

void TextView::touchesEnded(const TouchSet& touches, const Event& event) {
    ScrollView::touchesEnded(touches, event);
    // May run in addition to the focus tap; becomeFirstResponder returns at once when editing has
    // already begun. A drag only scrolls.
    if (editable && !isDragging()) becomeFirstResponder();
}

void TextView::drawRect(GraphicsContext& context, const Rect&) {
    TextAttributes a;
    a.font = font;
    a.color = textColor;
    a.alignment = textAlignment;
    a.numberOfLines = 0;
    Size content = contentSize();
    // A short text still gets the full visible height: content 40 in bounds 200 with insets of 8
    // leaves 184.
    Rect r(textContainerInset.left, textContainerInset.top,
           bounds().width() - textContainerInset.left - textContainerInset.right,
           std::max(content.height, bounds().height()) - textContainerInset.top - textContainerInset.bottom);
    TextLayout::draw(context, text_, r, a);
}

std::vector<std::string> TextView::visibleTexts() const {
    if (text_.empty()) return {};
    return {text_};
}

}  // namespace platform
