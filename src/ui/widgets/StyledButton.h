#pragma once
// A button that draws its own background: a vertical two-colour gradient, a flat colour or
// background images, with an optional outer border and inner line inside a rounded clip.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"

namespace pos {

class StyledButton : public platform::Button {
public:
    static constexpr int kLastStyle = 5;

    explicit StyledButton(const platform::Rect& frame = platform::Rect());
    // Always a custom button, whatever type is asked for.
    static std::shared_ptr<StyledButton> buttonWithType(platform::ButtonType type);
    // A button as a storyboard scene loads it: style 3.
    static std::shared_ptr<StyledButton> initWithCoder(const platform::Rect& frame);

    std::optional<platform::Color> topColor, bottomColor, borderColor, inneColor;
    bool isFlat = false;
    int buttonRadius = 0;
    // Kept for callers; the drawing does not read them.
    std::optional<platform::Color> normalStateColor, highlightedColor;

    void setStyleType(int style);
    void setFlatStyleType(int style);
    // A missing bottom colour takes the top colour.
    void setStyle(const platform::Color& top, const std::optional<platform::Color>& bottom);
    void setFlatStyle(const platform::Color& color, const std::optional<platform::Color>& highlighted);
    void setBorderStyle(const std::optional<platform::Color>& border, const std::optional<platform::Color>& inner);
    void setCornerRadius(int radius) { buttonRadius = radius; }
    void setStyleWithImage(const std::string& image, const std::string& highlightedImage,
                           const std::string& disableImage, const platform::EdgeInsets& insets);

    void setTextStyle();
    void setLabelTextColor(const platform::Color& normal, const platform::Color& highlighted,
                           const platform::Color& disabled);
    void setLabelTextShadow(platform::Size offset, const platform::Color& normal, const platform::Color& highlighted,
                            const platform::Color& disabled);
    void setLabelFont(const platform::Font& font);
    platform::Color titleShadowColorForState(unsigned state) const;

    void setHighlighted(bool highlighted) override;
    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "StyledButton"; }

protected:
    void stateDidChange() override;

private:
    void drawBackground(platform::GraphicsContext& context) const;
    void applyTitleShadow();

    std::map<unsigned, platform::Color> titleShadowColors_;
};

}  // namespace pos
