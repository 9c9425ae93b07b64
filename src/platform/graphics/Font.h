#pragma once
// A font: a fontconfig family list, a size in points and a weight, with the line metrics
// that text layout uses. Phone font names map to the Debian fonts installed beside us.
#include <string>

namespace platform {

class Font {
public:
    // The system font: the metric-compatible sans for Latin text with the CJK font behind it.
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // A font by its phone name ("MicrosoftYaHei", "Helvetica-Bold", "Arial", ...); names
    // without a counterpart fall back to the system font of the same weight.
    static Font named(const std::string& name, double size);

    Font() : Font(systemFont(17)) {}

    const std::string& name() const { return name_; }
    // The fontconfig family list handed to Pango, e.g. "Liberation Sans, WenQuanYi Micro Hei".
    const std::string& families() const { return families_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    Font withSize(double size) const;

    // Line metrics in points, measured from the installed font.
    double ascender() const;
    double descender() const;  // negative, as on the phone
    double lineHeight() const;

    // Pango font description text, e.g. "Liberation Sans, WenQuanYi Micro Hei Bold 17px".
    std::string pangoDescription() const;

    bool operator==(const Font& o) const {
        return families_ == o.families_ && size_ == o.size_ && bold_ == o.bold_ && italic_ == o.italic_;
    }

private:
    Font(std::string name, std::string families, double size, bool bold, bool italic)
        : name_(std::move(name)), families_(std::move(families)), size_(size), bold_(bold), italic_(italic) {}
    std::string name_;
    std::string families_;
    double size_ = 17;
    bool bold_ = false;
    bool italic_ = false;
};

}  // namespace platform
