#pragma once
// The richer alert: a white rounded panel with a scrolling title strip, a content strip for
// any view and a sideways strip of typed buttons with their own handlers, over a frosted copy
// of the screen and a half-black background. Alerts are queued class-wide: one is on screen
// at a time, a newer one sends the visible one away and it returns when the newer one leaves.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/GlassView.h"
#include "ui/widgets/QueuedAlertBackgroundWindow.h"
#include "ui/widgets/QueuedAlertButtonContainerView.h"
#include "ui/widgets/QueuedAlertButtonItem.h"

namespace pos {

class QueuedAlertView : public platform::View {
public:
    using Handler = std::function<void(QueuedAlertView& alert)>;

    // Class-wide defaults every new alert starts from.
    struct Appearance {
        platform::Color viewBackgroundColor = platform::Color::whiteColor();
        platform::Color titleColor = platform::Color::blackColor();
        platform::Font titleFont = platform::Font::boldSystemFont(20);
        platform::Font buttonFont = platform::Font::systemFont(18);
        platform::Color buttonColor = platform::Color::rgb(0, 0.5, 1.0);
        platform::Color cancelButtonColor = platform::Color::rgb(0, 0.5, 1.0);
        platform::Font cancelButtonFont = platform::Font::boldSystemFont(18);
        platform::Color customButtonColor = platform::Color::rgb(0.075, 0.6, 0.9);
        platform::Font customButtonFont = platform::Font::systemFont(18);
        double cornerRadius = 8;
        double shadowRadius = 8;
    };
    static Appearance& appearance();

    // An empty title is no title; a null content view is none; an empty cancel title adds no
    // cancel button.
    static std::shared_ptr<QueuedAlertView> initWithTitle(const std::string& title,
                                                          std::shared_ptr<platform::View> contentView,
                                                          const std::string& cancelButtonTitle);
    // The message becomes a label in the content strip.
    static std::shared_ptr<QueuedAlertView> initWithTitle(const std::string& title, const std::string& message,
                                                          const std::string& cancelButtonTitle);
    explicit QueuedAlertView(const platform::Rect& frame = platform::Rect());
    ~QueuedAlertView() override;

    void addButtonWithTitle(const std::string& title, int type, QueuedAlertButtonItem::Action handler);
    void addButtonWithTitle(const std::string& title, int type, QueuedAlertButtonItem::Action handler,
                            const platform::Font& font);
    void setDefaultButtonImage(std::shared_ptr<platform::Image> image, unsigned state);
    void setCustomButtonImage(std::shared_ptr<platform::Image> image, unsigned state);
    void setCancelButtonImage(std::shared_ptr<platform::Image> image, unsigned state);

    // Shows the alert as the standing screen's own (see showFor), or as the app's own while
    // no screen stands.
    void show();
    // Shows the alert as the screen's own: when the screen closes what it presented (its stack
    // replaced, the screen taken away), the alert leaves too, shown or still waiting its turn.
    void showFor(platform::ViewController& screen);
    void dismiss() { dismissWithCleanup(true); }
    // Without cleanup the alert stays queued and comes back later.
    void dismissWithCleanup(bool cleanup);
    void shake();
    static void cleanAllPenddingAlert();

    // Class-wide state.
    static std::vector<std::shared_ptr<QueuedAlertView>>& sharedQueue();
    static std::shared_ptr<QueuedAlertView> currentAlertView();
    static void setCurrentAlertView(std::shared_ptr<QueuedAlertView> alert);
    static bool isAnimating();
    static void setAnimating(bool animating);
    static void showBackground();
    static void hideBackgroundAnimated(bool animated);
    static std::shared_ptr<QueuedAlertBackgroundWindow> backgroundWindow();

    // Layout.
    void setup();
    void tearDown();
    void validateLayout();
    void invalidateLayout();
    void resetTransition();
    double preferredHeight() const;
    double heightForTopScrollView() const;
    double heightForContentScrollView() const;
    double heightForBottomScrollView() const { return bottomScrollViewHeight; }
    double heightWithText(const std::string& text, const platform::Font& font) const;
    void layoutSubviews() override;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<platform::View> view);
    const std::vector<std::shared_ptr<QueuedAlertButtonItem>>& buttons() const { return buttons_; }
    bool isVisible() const { return visible_; }
    bool isLayoutDirty() const { return layoutDirty_; }

    Handler willShowHandler, didShowHandler, willDismissHandler, didDismissHandler;

    platform::Color viewBackgroundColor() const { return viewBackgroundColor_; }
    void setViewBackgroundColor(const platform::Color& color);
    platform::Color titleColor() const { return titleColor_; }
    void setTitleColor(const platform::Color& color);
    platform::Font titleFont() const { return titleFont_; }
    void setTitleFont(const platform::Font& font);
    void setButtonFont(const platform::Font& font);
    void setCancelButtonFont(const platform::Font& font);
    void setCustomButtonFont(const platform::Font& font);
    void setButtonColor(const platform::Color& color);
    void setCancelButtonColor(const platform::Color& color);
    void setCustomButtonColor(const platform::Color& color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    void setShadowRadius(double radius);
    bool showBlurBackground() const { return showBlurBackground_; }
    void setShowBlurBackground(bool show);

    double scrollViewPadding = 0;
    double buttonHeight = 0;
    double containerWidth = 0;
    double vericalPadding = 0;
    double topScrollViewMaxHeight = 0, topScrollViewMinHeight = 0;
    double contentScrollViewMaxHeight = 0, contentScrollViewMinHeight = 0;
    double bottomScrollViewHeight = 0;
    bool showButtonLine = false;

    // Internal parts, readable for layout checks.
    const std::shared_ptr<platform::View>& containerView() const { return containerView_; }
    const std::shared_ptr<GlassView>& blurView() const { return blurView_; }
    const std::shared_ptr<platform::ScrollView>& topScrollView() const { return topScrollView_; }
    const std::shared_ptr<platform::ScrollView>& contentScrollView() const { return contentScrollView_; }
    const std::shared_ptr<QueuedAlertButtonContainerView>& bottomScrollView() const { return bottomScrollView_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::Window>& alertWindow() const { return alertWindow_; }

    std::string className() const override { return "QueuedAlertView"; }

private:
    // Queues the alert and brings it up when none stands in its way.
    void enqueue();
    void applyDefaults();
    void setupContainerView();
    void setupScrollViews();
    void updateTopScrollView();
    void updateContentScrollView();
    void updateBottomScrollView();
    void updateBlurBackground();
    void makeWindow();
    void transitionIn(std::function<void()> completion);
    void transitionOut(std::function<void()> completion);
    void finishDismissal(bool cleanup, bool wasVisible);
    void giveKeyBack();
    void closeForGoneScreen();
    std::shared_ptr<QueuedAlertButtonItem> buttonItemWithType(int type, const platform::Font& font);
    void slideInButton(const std::shared_ptr<QueuedAlertButtonItem>& button, size_t existing);
    void buttonAction(QueuedAlertButtonItem& button);
    platform::Font fontForType(int type) const;
    platform::Color colorForType(int type) const;
    void setColorToButtonsOfType(const platform::Color& color, int type);
    void updateAllButtonsFont();
    void setButtonImage(const std::shared_ptr<platform::Image>& image, unsigned state, int type);
    std::shared_ptr<QueuedAlertView> self();

    std::string title_;
    std::shared_ptr<platform::View> contentView_;
    std::vector<std::shared_ptr<QueuedAlertButtonItem>> buttons_;
    bool visible_ = false;
    bool layoutDirty_ = false;
    bool updateAnimated_ = false;
    platform::Color viewBackgroundColor_, titleColor_, buttonColor_, cancelButtonColor_, customButtonColor_;
    platform::Font titleFont_, buttonFont_, cancelButtonFont_, customButtonFont_;
    double cornerRadius_ = 0, shadowRadius_ = 0;
    bool showBlurBackground_ = false;

    std::weak_ptr<platform::Window> oldKeyWindow_;
    std::shared_ptr<platform::Window> alertWindow_;
    std::shared_ptr<platform::ScrollView> topScrollView_, contentScrollView_;
    std::shared_ptr<QueuedAlertButtonContainerView> bottomScrollView_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<platform::View> containerView_;
    std::shared_ptr<GlassView> blurView_;
};

}  // namespace pos
