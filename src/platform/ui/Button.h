/*
 * Declares a button that keeps its look in one table per property, keyed by ControlState bits. A
 * setter changes one table entry, and a getter resolves a state through the shared lookup, so it
 * may return the value of another state. Touch handling and the state itself come from Control,
 * whose changes arrive in stateDidChange.
 */
#pragma once
// A push button with a title, title colour, image and background image per control state.
#include <map>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform {

// The drawing code tests only for System and Custom. The other types get the bold white title of
// Custom, but not its pressed shade.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

class Button : public Control {
public:
    explicit Button(const Rect& frame = Rect(), ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> withType(ButtonType type);

    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state = StateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(const Color& color, unsigned state = StateNormal);
    Color titleColorForState(unsigned state) const;
    // The state then shows the normal title colour.
    void clearTitleColor(unsigned state);
    // The title label's shadow colour per state (clear, no shadow, when none is set).
    void setTitleShadowColor(const Color& color, unsigned state = StateNormal);
    Color titleShadowColorForState(unsigned state) const;
    void setImage(std::shared_ptr<Image> image, unsigned state = StateNormal);
    std::shared_ptr<Image> imageForState(unsigned state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, unsigned state = StateNormal);
    std::shared_ptr<Image> backgroundImageForState(unsigned state) const;

    std::string currentTitle() const { return titleForState(state()); }
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    // Text, text colour and shadow colour set directly on the label are overwritten by the next
    // refresh; use the per-state setters for those. The font is set only in the constructor, so a
    // change to it lasts.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    // Shrinks the area used for layout and is added in sizeThatFits; the title and image insets
    // below only adjust the finished frames. Assigning these fields requests no layout.
    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;
    // Affects only the background image of a Custom button, not the image in the image view.
    bool adjustsImageWhenHighlighted = true;
    bool showsTouchWhenHighlighted = false;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    Size sizeThatFits(Size size) const override;
    std::string className() const override { return "Button"; }
    std::vector<std::string> visibleTexts() const override { return {}; }

protected:
    void stateDidChange() override;

private:
    // Defined in Button.cpp, which works because the template is private and called only there.
    template <typename T>
    static T lookup(const std::map<unsigned, T>& table, unsigned state, const T& fallback);
    void refresh();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Color> titleShadowColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform
