/*
 * Implements a one-line text field: focus, editing, the Return key, side views and drawing. Typed
 * and deleted text goes through replaceRange(), which asks the delegate, changes the text and then
 * announces it by control event and notification; the clear button follows the same order. Gaining
 * and losing focus switch editing_, which decides whether the side views show and so how much room
 * the text has. Methods that ask the delegate for permission first hold a shared pointer to the
 * field, so that it survives a callback that drops its last owner.
 */
#include "platform/ui/TextField.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/graphics/TextLayout.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace platform {

TextField::TextField(const Rect& frame) : Control(frame) { contentVerticalAlignment = ContentVerticalAlignment::Center; }

// Text set from code is not put to the delegate and sends no event or notification, unlike an edit
// through replaceRange().
void TextField::setText(const std::string& text) {
    text_ = text;
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old view is detached while it can still be reached through the pointer; passing null
    // only removes it.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_) addSubview(rightView_);
    setNeedsLayout();
}

bool TextField::shows(TextFieldViewMode mode) const {
    switch (mode) {
    case TextFieldViewMode::Never: return false;
    case TextFieldViewMode::Always: return true;
    case TextFieldViewMode::WhileEditing: return editing_;
    case TextFieldViewMode::UnlessEditing: return !editing_;
    }
    return false;
}

bool TextField::becomeFirstResponder() {
    // A field that already has the focus reports success without asking the delegate or sending
    // the begin events again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto keep = shared();
    if (delegate && !delegate->textFieldShouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

// Before the keyboard comes up, so that it shows what the delegate chose.
void TextField::didBecomeFirstResponder() {
    // Set before any callback, so that code called from here already sees the field as editing.
    // Text cleared on focus is likewise gone before the delegate is told.
    editing_ = true;
    if (clearsOnBeginEditing) text_.clear();
    // The side views may appear or vanish with editing_, and their visibility is set during
    // layout.
    setNeedsLayout();
    if (delegate) delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    NotificationCenter::defaultCenter().post(textDidBeginEditingNotification, {}, this);
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = shared();
    if (delegate && !delegate->textFieldShouldEndEditing(*this)) return false;
    // If the base class refuses, editing_ stays true and no end event goes out, so the state still
    // matches the focus.
    if (!Control::resignFirstResponder()) return false;
    editing_ = false;
    setNeedsLayout();
    if (delegate) delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    NotificationCenter::defaultCenter().post(textDidEndEditingNotification, {}, this);
    return true;
}

// Returns false when the delegate refuses, and then the text is untouched and nothing is
// announced.
bool TextField::replaceRange(TextRange range, const std::string& text) {
    auto keep = shared();
    if (delegate && !delegate->textFieldShouldChangeCharacters(*this, range, text)) return false;
    text_ = TextInput::replace(text_, range, text);
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
    return true;
}

bool TextField::insertText(const std::string& text) {
    // Text is inserted at the end, as an empty range after the last character. Positions count
    // UTF-16 units, in which an emoji such as a smiling face takes two, so the next insertion
    // after it is at 2.
    return replaceRange({TextEncoding::utf16Length(text_), 0}, text);
}

bool TextField::deleteBackward() {
    // With nothing to delete, the delegate is not asked and no change is reported.
    if (text_.empty()) return false;
    return replaceRange(TextInput::lastCharacterRange(text_), "");
}

// Only asks the delegate and sends the event; moving the focus is left to typeReturn().
void TextField::pressReturn() {
    auto keep = shared();
    if (delegate && !delegate->textFieldShouldReturn(*this)) return;
    sendActionsForControlEvents(EditingDidEndOnExit);
}

namespace {

// A hidden view rules out everything inside it, whereas a disabled field is left out but its
// subviews are still searched.
void collectEnabledFields(View& view, std::vector<TextField*>& fields) {
    if (view.isHidden()) return;
    if (auto* field = dynamic_cast<TextField*>(&view); field && field->isEnabled()) fields.push_back(field);
    for (const auto& sub : view.subviews()) collectEnabledFields(*sub, fields);
}

}  // namespace

void TextField::typeReturn() {
    auto keep = shared();
    pressReturn();
    // The focus is read after pressReturn() because the delegate may have moved it. If it is still
    // here, go to the next field or, failing that, give up the focus. If another text field or
    // text view has it, leave it there. If it is nowhere, the casts of null give null and the next
    // field is tried.
    auto* now = Responder::firstResponder();
    if (now == this) {
        if (!focusNextField()) resignFirstResponder();
    } else if (!dynamic_cast<TextField*>(now) && !dynamic_cast<TextView*>(now)) {
        (void)focusNextField();
    }
}

// Returns false when the field is not in a window, is the last one, or the next field declines the
// focus.
bool TextField::focusNextField() {
    Window* shownIn = window();
    if (!shownIn) return false;
    std::vector<TextField*> fields;
    collectEnabledFields(*shownIn, fields);
    const auto place = [shownIn](TextField* f) {
        const Point p = f->convertPointTo({0, 0}, shownIn);
        // Window coordinates make fields with different parents comparable. Rounding y puts fields
        // at 99.8 and 100.2 both on 100, so they count as one line and x decides between them.
        return std::make_pair(std::round(p.y), p.x);
    };
    // Fields at the same place keep the order in which the view tree was walked.
    std::stable_sort(fields.begin(), fields.end(), [&](TextField* a, TextField* b) { return place(a) < place(b); });
    // This field is missing from the list if it is disabled or inside a hidden view, and then
    // there is no next one.
    const auto here = std::find(fields.begin(), fields.end(), this);
    if (here == fields.end() || here + 1 == fields.end()) return false;
    return (*(here + 1))->becomeFirstResponder();
}

void TextField::pressClearButton() {
    auto keep = shared();
    if (delegate && !delegate->textFieldShouldClear(*this)) return;
    text_.clear();
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
    NotificationCenter::defaultCenter().post(textDidChangeNotification, {}, this);
}

void TextField::touchesEnded(const TouchSet& touches, const Event& event) {
    // Read before the base class handles the touch, since that ends the tracking.
    bool wasTracking = isTracking();
    Control::touchesEnded(touches, event);
    if (wasTracking && isEnabled()) becomeFirstResponder();
}

void TextField::layoutSubviews() {
    Rect b = bounds();
    if (leftView_) {
        Rect f = leftView_->frame();
        leftView_->setFrame(Rect(0, (b.height() - f.height()) / 2, f.width(), f.height()));
        leftView_->setHidden(!shows(leftViewMode));
    }
    if (rightView_) {
        Rect f = rightView_->frame();
        rightView_->setFrame(Rect(b.width() - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()));
        rightView_->setHidden(!shows(rightViewMode));
    }
}

Rect TextField::textRectForBounds(const Rect& b) const {
    double left = (leftView_ && shows(leftViewMode)) ? leftView_->frame().width() : 0;
    double right = (rightView_ && shows(rightViewMode)) ? rightView_->frame().width() : 0;
    double inset = borderStyle == TextBorderStyle::None ? 0 : 7;
    // A side view takes room only while its mode shows it, and a border adds 7 on both sides. A
    // bordered field 200 wide with a left view 30 wide has its text at 37 with a width of 156.
    return Rect(b.minX() + left + inset, b.minY(), b.width() - left - right - 2 * inset, b.height());
}

void TextField::drawRect(GraphicsContext& context, const Rect&) {
    Rect b = bounds();
    // A background image replaces the border and its white fill, though borderStyle still affects
    // the text inset.
    if (background) {
        background->draw(context, b);
    } else if (borderStyle == TextBorderStyle::RoundedRect || borderStyle == TextBorderStyle::Line ||
               borderStyle == TextBorderStyle::Bezel) {
        // A stroke is centred on its path, so the half-point inset keeps its outer half within the
        // bounds.
        BezierPath p = borderStyle == TextBorderStyle::RoundedRect ? BezierPath::roundedRect(b.insetBy(0.5, 0.5), 5)
                                                                   : BezierPath::rect(b.insetBy(0.5, 0.5));
        context.setFillColor(Color::whiteColor());
        context.fill(p);
        context.setStrokeColor(Color::white(0.75));
        context.stroke(p);
    }
    bool empty = text_.empty();
    // The placeholder is shown in clear even in a secure field; only entered text is masked.
    std::string shown = empty ? placeholder : secureTextEntry ? TextInput::masked(text_) : text_;
    TextAttributes a;
    a.font = font;
    a.color = empty ? placeholderColor : textColor;
    a.alignment = textAlignment;
    a.numberOfLines = 1;
    a.lineBreakMode = LineBreakMode::Clip;
    const Rect r = textRectForBounds(b);
    Rect place = r;
    // Shrinks the font in proportion, but not below the minimum: text 300 wide at 17 points in a
    // space of 150 would need 8.5, so a minimum of 10 gives 10. The test for a positive width
    // avoids scaling to a zero or negative size.
    if (const double wide = TextLayout::sizeOfLine(shown, a.font).width; wide > r.width() && r.width() > 0) {
        if (adjustsFontSizeToFitWidth)
            a.font = a.font.withSize(std::max(minimumFontSize, a.font.pointSize() * r.width() / wide));
        // Measured again because the minimum size, or no shrinking at all, can leave the text too
        // wide.
        const double still = TextLayout::sizeOfLine(shown, a.font).width;
        // While typing the end stays in sight, as the caret is there; otherwise the start does.
        if (still > r.width()) {
            a.alignment = TextAlignment::Left;
            // With space from 0 to 150 and text 176 wide, a focused field starts the text at -26
            // so that its end meets the right edge.
            place = Rect(isFirstResponder() ? r.maxX() - still : r.minX(), r.minY(), still, r.height());
        }
    }
    // A space stands in for empty text so that there is still a line height to centre with.
    Size s = TextLayout::boundingSize(shown.empty() ? " " : shown, a, {place.width(), 0});
    // Nothing of the text is drawn outside its place (under a right view, say).
    context.save();
    context.clipToRect(r);
    TextLayout::draw(context, shown, Rect(place.minX(), place.minY() + (place.height() - s.height) / 2, place.width(), s.height), a);
    context.restore();
}

// Makes the same choice as drawRect(), masking included, so a secure field does not give out its
// real text here.
std::vector<std::string> TextField::visibleTexts() const {
    if (!text_.empty()) return {secureTextEntry ? TextInput::masked(text_) : text_};
    if (!placeholder.empty()) return {placeholder};
    return {};
}

}  // namespace platform
