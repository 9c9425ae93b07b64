/*
 * Turns font names into Pango descriptions and measures them. A font carries a family list, size
 * and style flags; pangoDescription joins them into a string, which is also the key under which
 * metricsFor caches its measurements. Ascender, descender and line height all come from that
 * cache, so fonts with different names but the same description share one entry.
 */
#include "platform/graphics/Font.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Pango tries the families in order, so characters missing from the first can come from the
// second.
const char* const kSans = "Liberation Sans, WenQuanYi Micro Hei";
const char* const kCjk = "WenQuanYi Micro Hei, Liberation Sans";
const char* const kSerif = "Liberation Serif, WenQuanYi Micro Hei";
const char* const kMono = "Liberation Mono, WenQuanYi Micro Hei";

std::string lower(std::string s) {
    // Taking the character as unsigned matters: tolower is undefined for negative values, which
    // bytes of non-ASCII names could give.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Metrics {
    double ascent = 0, descent = 0;
};

// Metrics per description, measured once: Pango answers in device units at 1 px = 1 pt.
Metrics metricsFor(const Font& font) {
    static std::mutex mutex;
    static std::map<std::string, Metrics> cache;
    std::string key = font.pangoDescription();
    // Held through the measuring too, so two threads cannot measure the same font at once.
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // The default font map belongs to Pango and is not released here, unlike the context,
    // description and metrics below.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string(key.c_str());
    PangoFontMetrics* m = pango_context_get_metrics(context, desc, pango_language_from_string("zh-cn"));
    // Pango counts in units of 1/1024, so 14336 becomes 14.
    Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    g_object_unref(context);
    cache[key] = out;
    return out;
}

}  // namespace

Font Font::systemFont(double size) { return Font("System", kSans, size, false, false); }

Font Font::boldSystemFont(double size) { return Font("System-Bold", kSans, size, true, false); }

// Guesses style and family from parts of the name, ignoring case: "Courier-BoldOblique" becomes
// bold, italic and monospaced. The first family match wins, and an unknown name falls back to the
// sans list.
Font Font::named(const std::string& name, double size) {
    std::string n = lower(name);
    bool bold = n.find("bold") != std::string::npos || n.find("heavy") != std::string::npos ||
                n.find("black") != std::string::npos;
    bool italic = n.find("italic") != std::string::npos || n.find("oblique") != std::string::npos;
    const char* families = kSans;
    if (n.find("yahei") != std::string::npos || n.find("heiti") != std::string::npos ||
        n.find("pingfang") != std::string::npos || n.find("stheiti") != std::string::npos ||
        n.find("wenquanyi") != std::string::npos) {
        families = kCjk;
    } else if (n.find("times") != std::string::npos || n.find("georgia") != std::string::npos) {
        families = kSerif;
    } else if (n.find("courier") != std::string::npos || n.find("menlo") != std::string::npos) {
        families = kMono;
    }
    return Font(name, families, size, bold, italic);
}

Font Font::withSize(double size) const {
    Font f = *this;
    f.size_ = size;
    return f;
}

std::string Font::pangoDescription() const {
    std::string d = families_;
    if (bold_) d += " Bold";
    if (italic_) d += " Italic";
    char buf[32];
    // The px suffix makes the size absolute, independent of screen resolution. A bold 14 gives
    // "Liberation Sans, WenQuanYi Micro Hei Bold 14.000px".
    snprintf(buf, sizeof buf, " %.3fpx", size_);
    return d + buf;
}

double Font::ascender() const { return metricsFor(*this).ascent; }
// Negated because it lies below the baseline: a descent of 3 is returned as -3.
double Font::descender() const { return -metricsFor(*this).descent; }
double Font::lineHeight() const {
    Metrics m = metricsFor(*this);
    return m.ascent + m.descent;
}

}  // namespace platform

// Fontconfig, Pango and GLib (and, for the desktop window, SDL and the X libraries) keep
// process-wide caches for the life of the process; the leak checker of sanitizer builds would
// report them at exit in every program that draws text.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // The leak checker looks this function up by name, so the symbol must stay visible and not be
    // dropped as unused. Each line suppresses leaks whose stack passes through a matching library.
    return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libcairo\n"
           "leak:libpixman\nleak:libfreetype\nleak:libSDL2\nleak:libX11\nleak:libxcb\nleak:libdbus\n";
}
