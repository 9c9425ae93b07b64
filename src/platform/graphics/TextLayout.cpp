/*
 * Measures and draws text with Pango on Cairo. Every operation builds a fresh layout, passes it
 * through configure and then reads its extents or line count or paints it. Measurements use a
 * context kept per thread, while drawing makes its layout from the target's Cairo context; both
 * receive the same font options so that measured and drawn sizes agree. Empty text is answered
 * early, without a layout.
 */
#include "platform/graphics/TextLayout.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <limits>

#include "platform/graphics/GraphicsContext.h"

namespace platform {

namespace {

// Hinting off so that a text measures the same in every context and at every scale.
void applyFontOptions(PangoContext* context) {
    // The Pango context keeps its own copy of the options, so they are destroyed at the end.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
}

// One context per thread, made on first use: Pango's default Cairo font map is per thread too, so
// measuring needs no lock.
PangoContext* measuringContext() {
    thread_local PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        applyFontOptions(c);
        return c;
    }();
    return context;
}

// Owns one reference to the layout and drops it on every way out. It must not be copied, or the
// layout would be released twice.
struct LayoutRef {
    PangoLayout* layout;
    ~LayoutRef() { g_object_unref(layout); }
};

// Pango measures in ints of 1/PANGO_SCALE point: a bound it cannot hold (an "unbounded"
// infinity or a huge height asked of a measurement) is no bound at all, not a wrapped int.
double boundWithinPangoRange(double points) {
    // With PANGO_SCALE at 1024 the limit is just under 2097152 points. A width of 3000000, an
    // infinity or a NaN becomes 0, which configure takes as unbounded.
    const double limit = double(std::numeric_limits<int>::max()) / PANGO_SCALE;
    return std::isfinite(points) && points < limit ? points : 0;
}

// Fills a layout with the text and attributes; width <= 0 means unbounded.
void configure(PangoLayout* layout, const std::string& text, const TextAttributes& a, double width, double height) {
    width = boundWithinPangoRange(width);
    height = boundWithinPangoRange(height);
    // The length is in bytes, not characters.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoFontDescription* desc = pango_font_description_from_string(a.font.pangoDescription().c_str());
    // The layout copies the description, so it can be freed at once.
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);

    bool wraps = a.numberOfLines != 1;
    if (width > 0) pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    switch (a.lineBreakMode) {
    case LineBreakMode::CharWrap: pango_layout_set_wrap(layout, PANGO_WRAP_CHAR); break;
    // Breaks between words, and inside a word only when it is too long for a line by itself.
    default: pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR); break;
    }
    PangoEllipsizeMode ellipsize = PANGO_ELLIPSIZE_NONE;
    switch (a.lineBreakMode) {
    case LineBreakMode::TruncateHead: ellipsize = PANGO_ELLIPSIZE_START; break;
    case LineBreakMode::TruncateTail: ellipsize = PANGO_ELLIPSIZE_END; break;
    case LineBreakMode::TruncateMiddle: ellipsize = PANGO_ELLIPSIZE_MIDDLE; break;
    default: break;
    }
    if (width > 0 && (ellipsize != PANGO_ELLIPSIZE_NONE || !wraps)) {
        // Lines that do not wrap are cut at the width (with an ellipsis when asked).
        pango_layout_set_ellipsize(layout, ellipsize != PANGO_ELLIPSIZE_NONE ? ellipsize : PANGO_ELLIPSIZE_END);
        if (ellipsize == PANGO_ELLIPSIZE_NONE) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    }
    // Pango reads a negative height as a number of lines per paragraph and a positive one as a
    // measure in its own units: two lines become -2, 30 points become 30720. The line limit wins
    // when both are given.
    if (a.numberOfLines > 0 && width > 0) pango_layout_set_height(layout, -a.numberOfLines);
    else if (height > 0 && width > 0) pango_layout_set_height(layout, static_cast<int>(height * PANGO_SCALE));
    // A single line without an ellipsis loses its width again, as Pango would wrap it there. It
    // then measures at full length, and boundingSize or the clip in draw cuts it.
    if (!wraps && width > 0 && ellipsize == PANGO_ELLIPSIZE_NONE) pango_layout_set_width(layout, -1);

    switch (a.alignment) {
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case TextAlignment::Justified: pango_layout_set_justify(layout, TRUE); break;
    // Natural is treated as left.
    default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    if (a.strikethrough || a.underline) {
        // An attribute without a set range covers the whole text. The list takes over the
        // attributes, and the layout holds its own reference to the list.
        PangoAttrList* list = pango_attr_list_new();
        if (a.strikethrough) pango_attr_list_insert(list, pango_attr_strikethrough_new(TRUE));
        if (a.underline) pango_attr_list_insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, list);
        pango_attr_list_unref(list);
    }
}

// Uses the logical rectangle, which includes line height and spacing, rather than the inked area.
// Sizes round up to whole points; the small subtraction absorbs floating-point noise and cannot
// hide a real excess, whose least step is 1/1024. So 20480 units give 20 and 20481 give 21.
Size logicalSize(PangoLayout* layout) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {std::ceil(logical.width / double(PANGO_SCALE) - 1e-6), std::ceil(logical.height / double(PANGO_SCALE) - 1e-6)};
}

}  // namespace

Size TextLayout::sizeOfLine(const std::string& text, const Font& font) {
    if (text.empty()) return {0, 0};
    LayoutRef ref{pango_layout_new(measuringContext())};
    TextAttributes a;
    a.font = font;
    // Zero bounds mean no wrapping at a width, though line breaks in the text itself still add
    // lines.
    configure(ref.layout, text, a, 0, 0);
    return logicalSize(ref.layout);
}

Size TextLayout::boundingSize(const std::string& text, const TextAttributes& attributes, Size maxSize) {
    if (text.empty()) return {0, 0};
    LayoutRef ref{pango_layout_new(measuringContext())};
    configure(ref.layout, text, attributes, maxSize.width, maxSize.height);
    Size s = logicalSize(ref.layout);
    // The cap is rounded up like the measured size, so the result stays in whole points: a maximum
    // of 100.4 allows 101.
    if (maxSize.width > 0) s.width = std::min(s.width, std::ceil(maxSize.width));
    if (maxSize.height > 0) s.height = std::min(s.height, std::ceil(maxSize.height));
    return s;
}

bool TextLayout::showsWhole(const std::string& text, const TextAttributes& attributes, Size box) {
    if (text.empty()) return true;
    LayoutRef ref{pango_layout_new(measuringContext())};
    configure(ref.layout, text, attributes, box.width, box.height);
    // Catches text shortened by a truncating mode; the comparison below deals with text that was
    // kept from wrapping.
    if (pango_layout_is_ellipsized(ref.layout)) return false;
    // Every line the text takes wrapped without limit is there.
    TextAttributes unbounded = attributes;
    unbounded.numberOfLines = 0;
    // A truncating mode would shorten lines instead of wrapping them and spoil the count.
    // Character wrapping stays, because it breaks lines at other places than word wrapping.
    if (unbounded.lineBreakMode != LineBreakMode::CharWrap) unbounded.lineBreakMode = LineBreakMode::WordWrap;
    // Text that needs three wrapped lines but is laid out as one clipped line compares 3 with 1
    // and is not whole. The box height is rounded up to match logicalSize.
    return lineCount(text, unbounded, box.width) == pango_layout_get_line_count(ref.layout) &&
           (box.height <= 0 || logicalSize(ref.layout).height <= std::ceil(box.height));
}

// Ignores the caller's line limit but keeps the break mode, which still shapes the result.
int TextLayout::lineCount(const std::string& text, const TextAttributes& attributes, double width) {
    if (text.empty()) return 0;
    LayoutRef ref{pango_layout_new(measuringContext())};
    TextAttributes a = attributes;
    a.numberOfLines = 0;
    configure(ref.layout, text, a, width, 0);
    return pango_layout_get_line_count(ref.layout);
}

double TextLayout::fittingFontSize(const std::string& text, const Font& font, double width, double minimumScale) {
    double size = font.pointSize();
    // The smallest size allowed; a scale outside 0..1 is pulled into that range.
    double floor = size * std::clamp(minimumScale, 0.0, 1.0);
    double w = sizeOfLine(text, font).width;
    if (w <= width || w <= 0) return size;
    // Starts from a proportional guess, then steps down by half a point, as text width does not
    // scale exactly with font size. At size 20, a text 200 wide in a width of 150 starts at 15 and
    // tries 14.5 if that is still too wide. The search stops at the floor, where the text may
    // remain wider than asked.
    double guess = std::max(floor, size * width / w);
    while (guess > floor && sizeOfLine(text, font.withSize(guess)).width > width) guess = std::max(floor, guess - 0.5);
    return guess;
}

void TextLayout::draw(GraphicsContext& context, const std::string& text, const Rect& rect, const TextAttributes& a) {
    if (text.empty()) return;
    context.paintCustom([&](cairo_t* cr) {
        LayoutRef ref{pango_cairo_create_layout(cr)};
        // This layout has a context of its own, so the options used for measuring are applied
        // again; the layout must then be told, or it could keep results computed with the old
        // ones.
        applyFontOptions(pango_layout_get_context(ref.layout));
        pango_layout_context_changed(ref.layout);
        configure(ref.layout, text, a, rect.width(), rect.height());
        cairo_save(cr);
        // The clip leaves 2 points on each side so that glyphs reaching slightly past their box
        // are not shaved. The save and restore around it keep the clip from affecting later
        // drawing.
        cairo_rectangle(cr, rect.minX() - 2, rect.minY() - 2, rect.width() + 4, rect.height() + 4);
        cairo_clip(cr);
        cairo_set_source_rgba(cr, a.color.red, a.color.green, a.color.blue, a.color.alpha);
        // Pango puts the layout's top left corner here, so the text starts at the top of the
        // rectangle and is not centred vertically.
        cairo_move_to(cr, rect.minX(), rect.minY());
        pango_cairo_show_layout(cr, ref.layout);
        cairo_restore(cr);
    });
}

void TextLayout::draw(GraphicsContext& context, const std::string& text, Point at, const Font& font, const Color& color) {
    if (text.empty()) return;
    context.paintCustom([&](cairo_t* cr) {
        LayoutRef ref{pango_cairo_create_layout(cr)};
        applyFontOptions(pango_layout_get_context(ref.layout));
        pango_layout_context_changed(ref.layout);
        TextAttributes a;
        a.font = font;
        // Unbounded and unclipped: the text runs on from the point, which is the top left corner
        // of the layout and not the baseline.
        configure(ref.layout, text, a, 0, 0);
        cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
        cairo_move_to(cr, at.x, at.y);
        pango_cairo_show_layout(cr, ref.layout);
    });
}

}  // namespace platform
