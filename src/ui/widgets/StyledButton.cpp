/*
 * Paints a button from optional colours: a gradient or flat fill, a border and an inner line,
 * clipped to a rounded rectangle. The style calls fill these fields from a numbered table or from
 * the caller's colours, while setStyleWithImage empties them and leaves the look to images.
 * Drawing reads the fields afresh each time. Calls that set a whole style also reset the font,
 * title colours and shadow through setTextStyle, so a caller's own label settings must come after
 * them.
 */
#include "ui/widgets/StyledButton.h"

#include <array>

#include "platform/graphics/BezierPath.h"

using namespace platform;

namespace pos {

namespace {

struct StyleColors {
    Color top, bottom, border;
};

// The row number is the style number. The size comes from kLastStyle, so a row added without
// raising it does not compile.
const std::array<StyleColors, StyledButton::kLastStyle + 1>& styleTable() {
    static const std::array<StyleColors, StyledButton::kLastStyle + 1> table{{
        {Color::rgb255(150, 216, 101), Color::rgb255(99, 166, 47), Color::rgb255(99, 166, 47)},
        {Color::rgb255(237, 100, 74), Color::rgb255(214, 72, 69), Color::rgb255(208, 55, 37)},
        {Color::rgb255(108, 182, 235), Color::rgb255(54, 123, 208), Color::rgb255(64, 129, 175)},
        {Color::rgb255(160, 160, 160), Color::rgb255(130, 130, 130), Color::rgb255(160, 160, 160)},
        {Color::rgb255(134, 134, 134), Color::rgb255(67, 66, 67), Color::rgb255(30, 30, 30)},
        {Color::rgb255(206, 141, 237), Color::rgb255(154, 94, 200), Color::rgb255(93, 43, 138)},
    }};
    return table;
}

constexpr int kStyleRadius = 5;
// Picks the row that runs from grey 160 to grey 130 with a border of grey 160.
constexpr int kStoryboardStyle = 3;

}  // namespace

StyledButton::StyledButton(const Rect& frame) : Button(frame, ButtonType::Custom) {}

// The requested type is ignored, as the constructor makes a Custom button.
std::shared_ptr<StyledButton> StyledButton::buttonWithType(ButtonType) { return std::make_shared<StyledButton>(); }

std::shared_ptr<StyledButton> StyledButton::initWithCoder(const Rect& frame) {
    auto button = std::make_shared<StyledButton>(frame);
    button->setStyleType(kStoryboardStyle);
    return button;
}

// A number outside the table keeps the present colours, but the gradient mode, corner radius and
// text style are still set.
void StyledButton::setStyleType(int style) {
    isFlat = false;
    if (style >= 0 && style <= kLastStyle) {
        const auto& colors = styleTable()[style];
        topColor = colors.top;
        bottomColor = colors.bottom;
        borderColor = colors.border;
        // The table has no inner colour, so one left by setBorderStyle is dropped.
        inneColor.reset();
    }
    buttonRadius = kStyleRadius;
    setTextStyle();
}

void StyledButton::setFlatStyleType(int style) {
    setStyleType(style);
    // Must follow setStyleType, which turns flat mode off and sets the radius to 5.
    isFlat = true;
    buttonRadius = 0;
    setTextStyle();
}

void StyledButton::setStyle(const Color& top, const std::optional<Color>& bottom) {
    isFlat = false;
    topColor = top;
    // Without a second colour both ends are the same, and the gradient comes out as one plain
    // colour.
    bottomColor = bottom.value_or(top);
    setNeedsDisplay();
    setTextStyle();
}

void StyledButton::setFlatStyle(const Color& color, const std::optional<Color>& highlighted) {
    setStyle(color, highlighted);
    // Set after setStyle, which would turn flat mode off again.
    isFlat = true;
    buttonRadius = 0;
    setTextStyle();
}

// An empty value removes that line, as drawBackground strokes only the colours that are set.
void StyledButton::setBorderStyle(const std::optional<Color>& border, const std::optional<Color>& inner) {
    borderColor = border;
    inneColor = inner;
    setNeedsDisplay();
}

void StyledButton::setStyleWithImage(const std::string& image, const std::string& highlightedImage,
                                     const std::string& disableImage, const EdgeInsets& insets) {
    auto load = [&](const std::string& name) -> std::shared_ptr<Image> {
        // An image that is not found is passed on as null for its state, and the other states
        // still get theirs.
        auto loaded = Image::named(name);
        return loaded ? loaded->resizable(insets) : nullptr;
    };
    setBackgroundImage(load(image), StateNormal);
    setBackgroundImage(load(highlightedImage), StateHighlighted);
    setBackgroundImage(load(disableImage), StateDisabled);
    setTextStyle();
    // With the four colours empty, drawBackground paints nothing behind the image.
    topColor.reset();
    borderColor.reset();
    inneColor.reset();
    bottomColor.reset();
    setNeedsDisplay();
}

void StyledButton::setTextStyle() {
    setLabelFont(Font::named("HelveticaNeue", 15));
    setLabelTextColor(Color::whiteColor(), Color::blackColor(), Color::grayColor());
    setLabelTextShadow(Size{0, 0}, Color::blackColor(), Color::whiteColor(), Color::clearColor());
}

void StyledButton::setLabelTextColor(const Color& normal, const Color& highlighted, const Color& disabled) {
    setTitleColor(normal, StateNormal);
    setTitleColor(highlighted, StateHighlighted);
    setTitleColor(disabled, StateDisabled);
}

void StyledButton::setLabelTextShadow(Size offset, const Color& normal, const Color& highlighted,
                                      const Color& disabled) {
    // One offset serves the three states; only the colour is kept per state.
    titleLabel()->shadowOffset = offset;
    titleShadowColors_[StateNormal] = normal;
    titleShadowColors_[StateHighlighted] = highlighted;
    titleShadowColors_[StateDisabled] = disabled;
    applyTitleShadow();
}

void StyledButton::setLabelFont(const Font& font) { titleLabel()->setFont(font); }

// A state without an entry takes the normal state's colour, or clear if none has been stored yet.
Color StyledButton::titleShadowColorForState(unsigned state) const {
    auto it = titleShadowColors_.find(state);
    if (it == titleShadowColors_.end()) it = titleShadowColors_.find(StateNormal);
    return it == titleShadowColors_.end() ? Color::clearColor() : it->second;
}

void StyledButton::applyTitleShadow() {
    titleLabel()->shadowColor = titleShadowColorForState(state());
    titleLabel()->setNeedsDisplay();
}

// The label holds a single shadow colour, so it has to be replaced at each change of state.
void StyledButton::stateDidChange() {
    Button::stateDidChange();
    applyTitleShadow();
}

void StyledButton::setHighlighted(bool highlighted) {
    // drawBackground picks its colours by the highlighted state, so the button must be drawn
    // again.
    setNeedsDisplay();
    Button::setHighlighted(highlighted);
}

void StyledButton::drawRect(GraphicsContext& context, const Rect& rect) {
    drawBackground(context);
    // The base class draws on top of the painted background, and only when the current state has
    // an image.
    if (backgroundImageForState(state())) Button::drawRect(context, rect);
}

void StyledButton::drawBackground(GraphicsContext& context) const {
    Rect box(0, 0, frame().width(), frame().height());
    BezierPath clip = BezierPath::roundedRect(box, buttonRadius);
    // Paired with restore() at the end, so the clip does not reach what is drawn afterwards.
    context.save();
    context.clipToPath(clip);
    if (!isFlat && topColor) {
        // Highlighted, the gradient runs the other way up.
        Color top = *topColor, bottom = bottomColor.value_or(top);
        Gradient gradient = isHighlighted() ? Gradient{{bottom, top}, {0, 1}} : Gradient{{top, bottom}, {0, 1}};
        // Both points share the same x, so the colours change only from top to bottom and the x
        // itself does not affect the result.
        context.drawLinearGradient(gradient, {140, 0}, {140, box.height()});
    }
    if (isFlat) {
        auto fill = isHighlighted() ? topColor : bottomColor;
        if (fill) {
            context.setFillColor(*fill);
            context.fillRect(box);
        }
    }
    if (borderColor) {
        // The border is stroked on the clip's own edge, so the outer half is cut off and 1 of the
        // 2 points shows.
        clip.lineWidth = 2;
        context.setStrokeColor(*borderColor);
        context.stroke(clip);
    }
    if (inneColor) {
        BezierPath inner = BezierPath::roundedRect(Rect(1.5, 1.5, box.width() - 2, box.height() - 2), 0);
        inner.lineWidth = 1;
        context.setStrokeColor(*inneColor);
        context.stroke(inner);
    }
    context.restore();
}

}  // namespace pos
