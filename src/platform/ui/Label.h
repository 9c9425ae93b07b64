#pragma once
// A view that shows one or more lines of text, centred vertically, with optional shrinking
// to fit its width and an optional line through the text.
#include "platform/graphics/TextAttributes.h"
#include "platform/ui/View.h"

namespace platform {

class Label : public View {
public:
    explicit Label(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    virtual void setText(const std::string& text);
    Font font() const { return attributes_.font; }
    void setFont(const Font& f) { attributes_.font = f; setNeedsDisplay(); }
    Color textColor() const { return attributes_.color; }
    void setTextColor(const Color& c) { attributes_.color = c; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return attributes_.alignment; }
    void setTextAlignment(TextAlignment a) { attributes_.alignment = a; setNeedsDisplay(); }
    LineBreakMode lineBreakMode() const { return attributes_.lineBreakMode; }
    void setLineBreakMode(LineBreakMode m) { attributes_.lineBreakMode = m; setNeedsDisplay(); }
    int numberOfLines() const { return attributes_.numberOfLines; }
    void setNumberOfLines(int n) { attributes_.numberOfLines = n; setNeedsDisplay(); }
    bool strikethrough() const { return attributes_.strikethrough; }
    void setStrikethrough(bool s) { attributes_.strikethrough = s; setNeedsDisplay(); }
    bool underline() const { return attributes_.underline; }
    void setUnderline(bool u) { attributes_.underline = u; setNeedsDisplay(); }

    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0;
    Color highlightedTextColor = Color::whiteColor();
    bool highlighted = false;
    bool enabled = true;
    Color shadowColor = Color::clearColor();
    Size shadowOffset{0, -1};

    // Where the text is drawn inside the bounds; subclasses may draw over or around it.
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);
    // Whether the text as drawn in the bounds shows whole: not cut short, no ellipsis.
    bool showsWholeText() const;
    // The font size actually used (after shrinking to fit).
    double effectiveFontSize() const;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "Label"; }
    std::vector<std::string> visibleTexts() const override;

private:
    TextAttributes effectiveAttributes() const;
    // Where the text laid out in `rect` may draw its lines: down to the bounds' bottom.
    Rect roomFor(const Rect& rect) const;
    // The text's size within a box, measured again only when text, font, wrapping or box change.
    Size measuredSize(const TextAttributes& attributes, Size box) const;

    struct Measure {
        std::string text;
        Font font;
        LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
        int numberOfLines = -1;
        Size box{-1, -1};
        Size size;
    };
    std::string text_;
    TextAttributes attributes_;
    mutable Measure measure_;
};

}  // namespace platform
