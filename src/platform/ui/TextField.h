#pragma once
// A one-line text input. Typing goes through the delegate (begin, change with range and
// replacement, end, return); user edits post the text-change notification, programmatic
// changes do not.
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/graphics/TextAttributes.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"

namespace platform {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldChangeCharacters(TextField&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    static constexpr const char* textDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
    static constexpr const char* textDidChangeNotification = "UITextFieldTextDidChangeNotification";
    static constexpr const char* textDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

    explicit TextField(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    std::string placeholder;
    Font font = Font::systemFont(17);
    // A text wider than the field is drawn smaller, down to minimumFontSize, to show whole.
    bool adjustsFontSizeToFitWidth = false;
    double minimumFontSize = 0;
    Color textColor = Color::blackColor();
    Color placeholderColor = Color::white(0.7);
    TextAlignment textAlignment = TextAlignment::Left;
    TextBorderStyle borderStyle = TextBorderStyle::None;
    std::shared_ptr<Image> background;
    bool secureTextEntry = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::Default;
    TextAutocapitalizationType autocapitalizationType = TextAutocapitalizationType::Sentences;
    TextAutocorrectionType autocorrectionType = TextAutocorrectionType::Default;
    bool clearsOnBeginEditing = false;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    std::shared_ptr<View> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode = TextFieldViewMode::Never;
    std::shared_ptr<View> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode = TextFieldViewMode::Never;
    void setInputView(std::shared_ptr<View> v) { inputView_ = std::move(v); }
    void setInputAccessoryView(std::shared_ptr<View> v) { inputAccessoryView_ = std::move(v); }
    TextFieldDelegate* delegate = nullptr;  // not owned

    bool isEditing() const { return editing_; }

    // The keyboard's path: each goes through the delegate and, when applied, sends
    // EditingChanged and posts the change notification.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool replaceRange(TextRange range, const std::string& text);
    // The return key: asks the delegate and sends EditingDidEndOnExit.
    void pressReturn();
    // Return typed into the field, by the desktop's key or the on-screen keyboard's 换行: the
    // field's own handling first; unless that moved the typing to another input, the window's
    // next field takes it, and Return on the form's last field closes the keyboard.
    void typeReturn();
    // The next shown, enabled field of the window (top to bottom, then left to right) takes the
    // typing; false when this is the last one.
    bool focusNextField();
    void pressClearButton();

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    std::shared_ptr<View> inputView() const override { return inputView_; }
    std::shared_ptr<View> inputAccessoryView() const override { return inputAccessoryView_; }
    bool wantsKeyboard() const override { return true; }

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    virtual Rect textRectForBounds(const Rect& bounds) const;
    std::string className() const override { return "TextField"; }
    std::vector<std::string> visibleTexts() const override;

protected:
    void didBecomeFirstResponder() override;

private:
    bool shows(TextFieldViewMode mode) const;
    std::string text_;
    bool editing_ = false;
    std::shared_ptr<View> leftView_, rightView_, inputView_, inputAccessoryView_;
};

}  // namespace platform
