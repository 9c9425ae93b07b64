/*
 * Builds, lays out and paints one table row. Image, text and detail sit inside the content view,
 * while an accessory view is a direct child of the cell beside it. Layout first sets aside the
 * accessory's width and then divides the rest according to the style. Selection and highlight are
 * flags that request a redraw, and drawing turns them into a grey fill.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/graphics/TextLayout.h"

namespace platform {

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFont(17));
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(Font::systemFont(style == TableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? Color::rgb255(142, 142, 147) : Color::blackColor());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> v) {
    // The old view has to be detached before the pointer is overwritten, or it would stay in the
    // cell with nothing here referring to it. Passing null just removes it.
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(v);
    if (accessoryView_) addSubview(accessoryView_);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    setNeedsDisplay();
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
    Rect b = bounds();
    // An accessory view takes precedence over accessoryType and gets a margin of 10. In a cell 320
    // wide, a view 20 wide reserves 30: it is placed at x 290, just where the content view ends.
    double accessory = accessoryView_ ? accessoryView_->frame().width() + 10
                       : accessoryType != TableViewCellAccessoryType::None ? 30 : 0;
    if (accessoryView_) {
        Rect f = accessoryView_->frame();
        accessoryView_->setFrame(Rect(b.width() - f.width() - 10, (b.height() - f.height()) / 2, f.width(), f.height()));
    }
    contentView_->setFrame(Rect(0, 0, b.width() - accessory, b.height()));
    Rect c = contentView_->bounds();
    double x = 15;
    if (auto img = imageView_->image()) {
        Size s = img->size();
        imageView_->setFrame(Rect(x, (c.height() - s.height) / 2, s.width, s.height));
        x += s.width + 15;
    } else {
        imageView_->setFrame(Rect());
    }
    // Leaves 15 free on the right as on the left. With content 320 wide and no image this is 290;
    // an image 30 wide moves x to 60 and leaves 245.
    double w = c.width() - x - 15;
    bool hasDetail = !detailTextLabel_->text().empty();
    switch (style_) {
    case TableViewCellStyle::Subtitle:
        // With a detail text the lines take 4 to 26 and 26 to 42, which fits the default height of
        // 44. Without one the title gets the full height and is centred by its label.
        textLabel_->setFrame(Rect(x, hasDetail ? 4 : 0, w, hasDetail ? 22 : c.height()));
        detailTextLabel_->setFrame(Rect(x, 26, w, hasDetail ? 16 : 0));
        break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2: {
        double dw = hasDetail ? TextLayout::sizeOfLine(detailTextLabel_->text(), detailTextLabel_->font()).width : 0;
        // The detail keeps its measured width and the title gives way, with a gap of 8. For w 290
        // and a detail 100 wide, the title runs from 15 to 197 and the detail starts at 205. The
        // clamp stops a long detail from making the title's width negative.
        textLabel_->setFrame(Rect(x, 0, std::max(0.0, w - dw - 8), c.height()));
        detailTextLabel_->setFrame(Rect(c.width() - 15 - dw, 0, dw, c.height()));
        break;
    }
    default:
        textLabel_->setFrame(Rect(x, 0, w, c.height()));
        detailTextLabel_->setFrame(Rect());
    }
}

void TableViewCell::drawRect(GraphicsContext& context, const Rect&) {
    // Every selection style except None gets the same grey fill.
    if ((selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None) {
        context.setFillColor(Color::white(0.85));
        context.fillRect(bounds());
    }
    if (accessoryType == TableViewCellAccessoryType::DisclosureIndicator) {
        Rect b = bounds();
        BezierPath p;
        // A chevron 10 high with its tip 15 from the right edge. In a cell of 320 by 44 it runs
        // through (300, 17), (305, 22) and (300, 27), inside the 30 that layout reserves.
        p.moveTo({b.width() - 20, b.midY() - 5});
        p.lineTo({b.width() - 15, b.midY()});
        p.lineTo({b.width() - 20, b.midY() + 5});
        p.lineWidth = 2;
        context.setStrokeColor(Color::white(0.78));
        context.stroke(p);
    }
}

}  // namespace platform
