#pragma once
// A button that paints itself: an optional border in one of four styles, a grey gradient body
// tinted by a colour, an optional gloss and a darker overlay while pressed.
#include <optional>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Gradient.h"
#include "platform/ui/Button.h"

namespace pos {

class GlossyButton : public platform::Button {
public:
    enum StrokeType { NoStroke = 0, FilledStroke = 1, RaisedStroke = 2, BevelStroke = 3, GradientStroke = 4 };
    enum ShadingType { NoShading = 0, TopHalfGloss = 1, LeftEllipseGloss = 2, RightEllipseGloss = 3 };

    explicit GlossyButton(const platform::Rect& frame = platform::Rect());

    std::optional<platform::Color> tintColor;
    std::optional<platform::Color> disabledColor;
    double buttonCornerRadius = 4;
    platform::EdgeInsets buttonInsets;
    std::optional<platform::Color> borderColor;
    std::optional<platform::Color> disabledBorderColor;
    double buttonBorderWidth = 1;
    double innerBorderWidth = 1;
    int strokeType = NoStroke;
    int extraShadingType = NoShading;
    bool invertGraidentOnSelected = false;
    double backgroundOpacity = 1;

    // Gradient types 0 to 4 of the body; other types change nothing.
    void setGradientType(int type);
    const platform::Gradient& backgroundGradient() const { return backgroundGradient_; }
    // The outline inset by an amount.
    virtual platform::BezierPath pathForButton(double inset) const;
    void setActionSheetButtonWithColor(const platform::Color& color);
    void setNavigationButtonWithColor(const platform::Color& color);

    // The colours the painting uses now.
    platform::Color currentTint() const;
    platform::Color currentBorderColor() const;

    void drawRect(platform::GraphicsContext& context, const platform::Rect& rect) override;
    std::string className() const override { return "GlossyButton"; }

protected:
    void stateDidChange() override;
    // The bounds less the button insets.
    platform::Rect insetBounds() const;

private:
    void paint(platform::GraphicsContext& context);
    void drawBorder(platform::GraphicsContext& context);
    void drawTintColorButton(platform::GraphicsContext& context, const platform::Color& tint, bool isSelected);
    void drawGloss(platform::GraphicsContext& context, const platform::Rect& body);

    platform::Gradient backgroundGradient_;
};

}  // namespace pos
