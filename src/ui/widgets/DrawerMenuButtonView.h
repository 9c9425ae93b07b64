#pragma once
// A button drawn as three rounded bars (a menu icon), each with a small shadow, in colours per
// state (normal and highlighted).
#include <optional>

#include "platform/ui/Button.h"

namespace pos {

class DrawerMenuButtonView : public platform::Button {
public:
    explicit DrawerMenuButtonView(const platform::Rect& frame);

    platform::Color menuButtonNormalColor;
    platform::Color menuButtonHighlightedColor;
    platform::Color shadowNormalColor;
    platform::Color shadowHighlightedColor;

    // Normal (0) and highlighted (1) have colours; other states none.
    std::optional<platform::Color> menuButtonColorForState(unsigned state) const;
    std::optional<platform::Color> shadowColorForState(unsigned state) const;
    void setMenuButtonColor(const platform::Color& color, unsigned state);
    void setShadowColor(const platform::Color& color, unsigned state);

    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    void setSelected(bool selected) override;
    void setHighlighted(bool highlighted) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "DrawerMenuButtonView"; }
};

}  // namespace pos
