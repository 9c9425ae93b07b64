/*
 * Holds the text, the selection and a non-owning delegate pointer on top of a scroll view. The
 * setters serve program code and skip the should-change question, while insertText, deleteBackward
 * and replaceRange serve the keyboard and can be refused by the delegate. First responder status
 * doubles as the editing state, so no separate flag has to be kept in step.
 */
#pragma once
// A scrolling multi-line text input. Typing goes through the delegate (begin, change with
// range and replacement, did-change, end); user edits post the change notification. A tap on
// an editable text view starts editing it, ahead of the tap recognizers of the views around it.
#include <memory>
#include <string>

#include "platform/graphics/TextAttributes.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"

namespace platform {

class TextView;

// Extends the scroll delegate so that one object can receive both scrolling and text callbacks.
class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // Returning false leaves text and selection untouched. The range arrives as the caller gave
    // it, before it is clamped to the text.
    virtual bool textViewShouldChangeText(TextView&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
    // Sent by setSelectedRange once the range has been clamped and stored.
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView {
public:
    static constexpr const char* textDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "UITextViewTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

    explicit TextView(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    // Assigning a font does not remeasure; the content size follows at the next setText or edit.
    Font font = Font::systemFont(12);
    Color textColor = Color::blackColor();
    TextAlignment textAlignment = TextAlignment::Left;
    bool editable = true;
    bool selectable = true;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::Default;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;
    // Subtracted from the bounds both when measuring and when drawing, so that lines wrap alike: a
    // width of 320 leaves 310 for text.
    EdgeInsets textContainerInset{8, 5, 8, 5};
    void setInputView(std::shared_ptr<View> v) { inputView_ = std::move(v); }
    void setInputAccessoryView(std::shared_ptr<View> v) { inputAccessoryView_ = std::move(v); }
    TextViewDelegate* delegate() const { return delegate_; }
    // Sets both pointers together; writing scrollDelegate alone would split the callbacks between
    // two objects. The delegate must outlive the view or be reset to null.
    void setDelegate(TextViewDelegate* d) { delegate_ = d; scrollDelegate = d; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);
    bool isEditing() const { return isFirstResponder(); }

    // The keyboard's path (a "\n" is a new line, sent through the delegate like any text).
    bool insertText(const std::string& text);
    // Deletes the selection if there is one, otherwise the character before the caret; returns
    // false at the start of the text.
    bool deleteBackward();
    bool replaceRange(TextRange range, const std::string& text);

    // Turning editable off prevents a new start of editing but does not end one in progress.
    bool canBecomeFirstResponder() const override { return editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    std::shared_ptr<View> inputView() const override { return inputView_; }
    std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
    bool wantsKeyboard() const override { return true; }

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "TextView"; }
    std::vector<std::string> visibleTexts() const override;

protected:
    void didBecomeFirstResponder() override;

private:
    void updateContentSize();
    std::string text_;
    // Length 0 means a caret. Counted in UTF-16 units, not in bytes of text_.
    TextRange selection_;
    TextViewDelegate* delegate_ = nullptr;
    std::shared_ptr<View> inputView_, inputAccessoryView_;
};

}  // namespace platform
