#pragma once
// Text measurement and drawing with Pango: one line, wrapped to a width, and the font size
// that makes a line fit a width.
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/TextAttributes.h"

namespace platform {

class GraphicsContext;

class TextLayout {
public:
    // Size of the text on one line (new lines still break).
    static Size sizeOfLine(const std::string& text, const Font& font);
    // Size of the text wrapped to maxSize.width (0: unbounded), cut to numberOfLines and to
    // maxSize.height (0: unbounded). Sizes are rounded up to whole points.
    static Size boundingSize(const std::string& text, const TextAttributes& attributes, Size maxSize);
    // Whether the text laid out in a box of that size (as draw lays it out) shows whole: no
    // ellipsis, no line cut off.
    static bool showsWhole(const std::string& text, const TextAttributes& attributes, Size box);
    // Number of lines the text takes when wrapped to the width.
    static int lineCount(const std::string& text, const TextAttributes& attributes, double width);
    // The largest size, from the font's own down to font size * minimumScale, at which the
    // text fits the width on one line.
    static double fittingFontSize(const std::string& text, const Font& font, double width,
                                  double minimumScale);
    // Draws the text in the rectangle with the attributes' alignment and line breaking,
    // from the rectangle's top.
    static void draw(GraphicsContext& context, const std::string& text, const Rect& rect,
                     const TextAttributes& attributes);
    // Draws one line with its top-left corner at the point.
    static void draw(GraphicsContext& context, const std::string& text, Point at, const Font& font,
                     const Color& color);
};

}  // namespace platform
