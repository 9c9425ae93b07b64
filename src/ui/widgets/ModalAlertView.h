/*
 * Declares an alert whose time on screen is run by ModalAlertViewStack. show() pushes the alert
 * there; the push calls showInternal() on it and then hide() on the older ones, and a later pop
 * calls showInternal() on the alert left on top, unless that one is closing or still has a
 * superview. The stack holds its alerts by shared pointer, so a caller may drop the pointer it got
 * back while the alert is open. Closing goes through dismiss(), which knows the control only by
 * its address, and the result reaches the caller through the completion.
 */
#pragma once
// The everyday modal alert: a dark rounded panel with title, optional content view, message
// and buttons over a dimmed screen, in the shared alert-level window; closing it reports
// whether it was cancelled and which button closed it.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pos {

// Views, labels and buttons are held by shared pointers and are null until the alert is built. The
// getters that return a const reference expose the member itself, so copy the pointer if it has to
// outlive the alert.
class ModalAlertView : public platform::ViewController {
public:
    using Completion = std::function<void(bool cancelled, long buttonIndex)>;
    using OptionalTitle = std::optional<std::string>;
    // The index reported for a sender that is not one of the buttons.
    static constexpr long notFound = std::numeric_limits<long>::max();

    // Takes no completion, so the caller hears nothing when this alert closes and has to ask the
    // returned object.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title);
    // The completion defaults to null, so a call with just a title and a message is valid and
    // lands here.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              Completion completion = nullptr);
    // Titles are optional strings because no title and an empty title are different values:
    // std::nullopt stands for the first, "" for the second.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle, Completion completion);
    // Differs from the next overload only in the type of the fourth argument. std::nullopt or a
    // single string selects this one, a vector the next; a bare {} fits both and does not compile.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const OptionalTitle& otherTitle, Completion completion);
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const std::vector<std::string>& otherTitles,
                                                              Completion completion);
    // The content view comes before the completion, so a five-argument call never reaches this
    // overload: its last parameter has no default.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const OptionalTitle& otherTitle,
                                                              std::shared_ptr<platform::View> contentView,
                                                              Completion completion);
    // The widest form: a list of further titles together with a content view. Either may be empty,
    // the list as an empty vector and the view as null.
    static std::shared_ptr<ModalAlertView> showAlertWithTitle(const std::string& title, const std::string& message,
                                                              const OptionalTitle& cancelTitle,
                                                              const std::vector<std::string>& otherTitles,
                                                              std::shared_ptr<platform::View> contentView,
                                                              Completion completion);

    // Builds an alert without showing it; an empty title or message leaves its label empty.
    static std::shared_ptr<ModalAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                         const OptionalTitle& cancelTitle,
                                                         const std::vector<std::string>& otherTitles,
                                                         std::shared_ptr<platform::View> contentView,
                                                         Completion completion);
    // The same build step for at most one further title. The alert it returns is not on the stack
    // yet, so show() still has to be called.
    static std::shared_ptr<ModalAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                         const OptionalTitle& cancelTitle,
                                                         const OptionalTitle& otherTitle,
                                                         std::shared_ptr<platform::View> contentView,
                                                         Completion completion);

    // Pushes the alert on the stack, which puts it on screen.
    void show();
    // Closes the alert; sender is the control that closed it (a button, the background tap) or null.
    void dismiss(const void* sender);
    // Null can't be the address of a button, so this path ends with notFound as the index. A
    // completion must test for that value before it uses the index to look anything up.
    void dismissAlertView() { dismiss(nullptr); }
    // Returns a long, the same type the completion receives, so the two can be compared without a
    // cast.
    long addButtonWithTitle(const std::string& title);
    // Used by the stack: off screen while a newer alert is open, back on screen after.
    void hide();
    // May run more than once for one alert: first from the push, and again from a pop that
    // uncovers it. On a push it runs before the older alerts are hidden, so both are in place for
    // a moment.
    void showInternal();

    // The stack does not consult this flag; it decides from isClosing() and the view's superview.
    bool isVisible() const { return visible_; }
    // From the tap (or call) that closes it until it is gone.
    bool isClosing() const { return closing_; }
    // Null once the window is gone, because only a weak pointer is kept; test the result before
    // use.
    std::shared_ptr<platform::Window> mainWindow() const { return mainWindow_.lock(); }
    const std::shared_ptr<platform::Window>& alertWindow() const { return alertWindow_; }
    const std::shared_ptr<platform::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<platform::View>& alertView() const { return alertView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::Label>& messageLabel() const { return messageLabel_; }
    const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::Button>& otherButton() const { return otherButton_; }
    const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
    double buttonsY() const { return buttonsY_; }
    const std::shared_ptr<platform::Layer>& verticalLine() const { return verticalLine_; }
    const std::shared_ptr<platform::TapGestureRecognizer>& tap() const { return tap_; }

    // Look of one alert.
    void setWindowTintColor(const platform::Color& color);
    void setBackgroundColor(const platform::Color& color);
    void setTitleColor(const platform::Color& color);
    void setTitleFont(const platform::Font& font);
    void setMessageColor(const platform::Color& color);
    void setMessageFont(const platform::Font& font);
    // Only stores the colour and repaints nothing. std::nullopt takes the override away again,
    // which is why these two setters take an optional and the other colour setters do not.
    void setCancelButtonBackgroundColor(std::optional<platform::Color> color) { cancelPressedColor_ = color; }
    std::optional<platform::Color> cancelButtonBackgroundColor() const { return cancelPressedColor_; }
    void setOtherButtonBackgroundColor(std::optional<platform::Color> color) { otherPressedColor_ = color; }
    std::optional<platform::Color> otherButtonBackgroundColor() const { return otherPressedColor_; }
    // Gives the button its pressed colour, preferring the colours set above.
    void setCustomBackgroundColorForButton(platform::Button& button);

    // The window of the application with exactly that level, or null.
    static std::shared_ptr<platform::Window> windowWithLevel(double level);
    // This helper and the three after it are static: they work from their arguments and
    // application-wide state, never from a particular alert.
    static platform::Rect frameForOrientation(platform::InterfaceOrientation orientation);
    static platform::Point centerWithFrame(const platform::Rect& frame);
    static double statusBarOffset();
    static platform::Rect adjustLabelFrameHeight(const platform::Label& label);

    // The alert accepts all orientations whatever the screen beneath it allows, so its layout has
    // to hold in portrait and landscape alike.
    bool shouldAutorotate() override { return true; }
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return platform::MaskAll; }
    void willAnimateRotationToInterfaceOrientation(platform::InterfaceOrientation orientation,
                                                   double duration) override;
    bool prefersStatusBarHidden() override;
    std::string className() const override { return "ModalAlertView"; }

private:
    // The content view and completion come by value, so they can be moved into the members without
    // another copy.
    void build(const std::string& title, const std::string& message, const OptionalTitle& cancelTitle,
               const std::vector<std::string>& otherTitles, std::shared_ptr<platform::View> contentView,
               Completion completion);
    void attachWindows();
    void makePanel(const platform::Rect& frame);
    std::shared_ptr<platform::Label> addLabel(const std::string& text, const platform::Font& font, double y);
    double placeContentView(std::shared_ptr<platform::View> contentView, double y);
    std::shared_ptr<platform::Button> genericButton();
    std::shared_ptr<platform::Layer> lineLayer(const platform::Rect& frame);
    void layOutSecondButton(const std::shared_ptr<platform::Button>& button);
    void layOutStackedButton(const std::shared_ptr<platform::Button>& button);
    void resizeViews();
    void setupGestures();
    void showBackgroundView();
    void showAlertAnimation();
    void dismissAlertAnimation();
    void fadeOutBackground();
    // The sender is a bare address, good for comparing with the buttons held here but not for
    // calling into.
    void report(const void* sender);
    void releaseWindow();
    void hideWindow();
    // Static, so this pair can't see the colours chosen for one alert;
    // setCustomBackgroundColorForButton is a member for that reason.
    static void setBackgroundColorForButton(platform::Button& button);
    static void clearBackgroundColorForButton(platform::Button& button);

    bool visible_ = false;
    // Read by the stack through isClosing(). Say A is hidden under B: popping B finds A on top,
    // not closing and without a superview, and shows it. Had A been closing, it would stay off
    // screen.
    bool closing_ = false;
    // Weak, so an open alert does not keep the application's window alive.
    std::weak_ptr<platform::Window> mainWindow_;
    // Shared with the stack's own alertWindow pointer, so resetting this member alone does not
    // destroy the window.
    std::shared_ptr<platform::Window> alertWindow_;
    std::shared_ptr<platform::View> backgroundView_;
    std::shared_ptr<platform::View> alertView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::View> contentView_;
    std::shared_ptr<platform::Label> messageLabel_;
    std::shared_ptr<platform::Button> cancelButton_;
    std::shared_ptr<platform::Button> otherButton_;
    std::vector<std::shared_ptr<platform::Button>> buttons_;
    double buttonsY_ = 0;
    std::shared_ptr<platform::Layer> verticalLine_;
    std::shared_ptr<platform::TapGestureRecognizer> tap_;
    // May be empty, and calling an empty std::function throws, so test it first. A completion that
    // captures the alert's shared pointer makes a cycle that lasts until this member is cleared.
    Completion completion_;
    // Empty until a caller sets a colour, which lets the button code tell "not chosen" from any
    // real colour.
    std::optional<platform::Color> cancelPressedColor_;
    std::optional<platform::Color> otherPressedColor_;
};

}  // namespace pos
