#pragma once
// How a text is laid out and drawn: font, colour, alignment, line breaking, line count and
// decorations.
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace platform {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5,
};

struct TextAttributes {
    Font font = Font::systemFont(17);
    Color color = Color::blackColor();
    TextAlignment alignment = TextAlignment::Left;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int numberOfLines = 0;  // 0: as many as the text needs
    bool strikethrough = false;
    bool underline = false;
};

}  // namespace platform
