/*
 * Shows a title and an image as subviews and paints a background image itself, each chosen by the
 * control's current state. The per-state setters store a value in a map keyed by state bits and
 * call refresh, which looks up the entries for the current state and pushes them into the label
 * and the image view. A state change in Control reaches the same refresh through stateDidChange.
 * Layout then measures the text that refresh put in the label, while drawRect looks up the
 * background image on its own.
 */
#include "platform/ui/Button.h"

#include "platform/graphics/TextLayout.h"
#include "platform/ui/Screen.h"

namespace platform {

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(type == ButtonType::System ? Font::systemFont(15) : Font::boldSystemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // The normal colour has to be in the table before refresh reads it. A System button copies the
    // tint colour as it is now, so a later tint does not alter this entry.
    titleColors_[StateNormal] = type == ButtonType::System ? tintColor() : Color::whiteColor();
    if (type == ButtonType::System) titleColors_[StateDisabled] = Color::white(0.5, 0.5);
    refresh();
}

std::shared_ptr<Button> Button::withType(ButtonType type) { return std::make_shared<Button>(Rect(), type); }

// Tries the exact state, then selected, then normal, then the fallback. State 5 (highlighted and
// selected) tries keys 5, 4 and 0; state 3 (highlighted and disabled) tries only 3 and 0. A stored
// empty title or null image counts as found and ends the search.
template <typename T>
T Button::lookup(const std::map<unsigned, T>& table, unsigned state, const T& fallback) {
    auto it = table.find(state);
    if (it != table.end()) return it->second;
    // Highlighted-and-selected falls back to selected, then to normal.
    if (state & StateSelected) {
        it = table.find(StateSelected);
        if (it != table.end()) return it->second;
    }
    it = table.find(StateNormal);
    return it != table.end() ? it->second : fallback;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refresh();
}
std::string Button::titleForState(unsigned state) const { return lookup(titles_, state, std::string()); }
void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    refresh();
}
void Button::clearTitleColor(unsigned state) {
    // The normal entry must stay, because other states fall back to it.
    if (state == StateNormal) return;
    titleColors_.erase(state);
    refresh();
}

Color Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state, Color::whiteColor()); }
void Button::setTitleShadowColor(const Color& color, unsigned state) {
    titleShadowColors_[state] = color;
    refresh();
}
Color Button::titleShadowColorForState(unsigned state) const {
    return lookup(titleShadowColors_, state, Color::clearColor());
}
void Button::setImage(std::shared_ptr<Image> image, unsigned state) {
    images_[state] = std::move(image);
    refresh();
}
std::shared_ptr<Image> Button::imageForState(unsigned state) const {
    return lookup(images_, state, std::shared_ptr<Image>());
}
void Button::setBackgroundImage(std::shared_ptr<Image> image, unsigned state) {
    backgroundImages_[state] = std::move(image);
    refresh();
}
std::shared_ptr<Image> Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state, std::shared_ptr<Image>());
}

void Button::stateDidChange() {
    Control::stateDidChange();
    refresh();
}

void Button::refresh() {
    unsigned s = state();
    titleLabel_->setText(titleForState(s));
    Color c = titleColorForState(s);
    // The pressed look of a System button: an alpha of 1 becomes 0.3, also when the colour was set
    // for the highlighted state itself.
    if (type_ == ButtonType::System && (s & StateHighlighted)) c = c.withAlpha(c.alpha * 0.3);
    titleLabel_->setTextColor(c);
    titleLabel_->shadowColor = titleShadowColorForState(s);
    imageView_->setImage(imageForState(s));
    // A new title or image can change the sizes, and the background image is painted in drawRect,
    // so both passes are requested.
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::layoutSubviews() {
    Rect content = bounds().inset(contentEdgeInsets);
    auto image = currentImage();
    Size imageSize = image ? image->size() : Size{};
    std::string title = titleLabel_->text();
    Size titleSize = title.empty() ? Size{} : TextLayout::sizeOfLine(title, titleLabel_->font());
    // The image keeps its width and the title gives way: with 100 of content, an image 20 wide and
    // a title 90 wide, the title gets 80. The inner max stops the width from going negative when
    // the image alone is wider than the content.
    titleSize.width = std::min(titleSize.width, std::max(0.0, content.width() - imageSize.width));
    double total = imageSize.width + titleSize.width;
    double x = content.minX();
    switch (contentHorizontalAlignment) {
    case ContentHorizontalAlignment::Center:
    case ContentHorizontalAlignment::Fill: x = content.midX() - total / 2; break;
    case ContentHorizontalAlignment::Left: break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    }
    // The centre line shared by image and title. A vertical Fill has no case of its own and is
    // centred.
    double mid = content.midY();
    if (contentVerticalAlignment == ContentVerticalAlignment::Top) mid = content.minY() + std::max(imageSize.height, titleSize.height) / 2;
    if (contentVerticalAlignment == ContentVerticalAlignment::Bottom) mid = content.maxY() - std::max(imageSize.height, titleSize.height) / 2;
    // The insets are applied after both positions are fixed, so insetting the image does not shift
    // the title.
    imageView_->setFrame(Rect(x, mid - imageSize.height / 2, imageSize.width, imageSize.height).inset(imageEdgeInsets));
    titleLabel_->setFrame(Rect(x + imageSize.width, mid - titleSize.height / 2, titleSize.width, titleSize.height).inset(titleEdgeInsets));
}

// A pressed custom button darkens its background image, where the image has pixels; its
// background colour and what a subclass paints keep their own pressed look.
void Button::drawRect(GraphicsContext& context, const Rect&) {
    auto bg = backgroundImageForState(state());
    if (!bg) return;
    bg->draw(context, bounds());
    if (!isHighlighted() || type_ != ButtonType::Custom || !adjustsImageWhenHighlighted) return;
    // The image as drawn (stretched around its caps) is the mask of the shade.
    auto drawn = GraphicsContext::makeImageContext(bounds().size, false, Screen::main().scale());
    if (!drawn) return;
    // The offscreen context has its own origin at zero, so the image is drawn there and not at the
    // origin of bounds.
    bg->draw(*drawn, Rect(0, 0, bounds().width(), bounds().height()));
    auto mask = drawn->makeImage();
    if (!mask) return;
    // Without save and restore the mask would go on clipping whatever is drawn later in this
    // context.
    context.save();
    context.clipToMask(bounds(), mask);
    context.setFillColor(Color::white(0, 0.2));
    context.fillRect(bounds());
    context.restore();
}

// Ignores the offered size. A title adds 12 to both dimensions: a 40 by 18 title with no image and
// zero insets gives 52 by 30.
Size Button::sizeThatFits(Size) const {
    auto image = currentImage();
    Size i = image ? image->size() : Size{};
    Size t = TextLayout::sizeOfLine(currentTitle(), titleLabel_->font());
    return {i.width + t.width + contentEdgeInsets.left + contentEdgeInsets.right + (t.width > 0 ? 12 : 0),
            std::max(i.height, t.height) + contentEdgeInsets.top + contentEdgeInsets.bottom + (t.height > 0 ? 12 : 0)};
}

}  // namespace platform
