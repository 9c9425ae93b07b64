/*
 * Declares the view for one table row, which owns its content view, labels and image view from
 * construction on. Callers fill those subviews through the getters, while the cell places them in
 * layoutSubviews() and paints selection and the disclosure mark in drawRect(). The reuse
 * identifier is fixed when the cell is made, so the key it is pooled under cannot change.
 */
#pragma once
// A row of a table view: content view with text, detail and image, an accessory, selection
// and the reuse identifier under which the table keeps it for reuse.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace platform {

// Value1 and Value2 share one layout, with the detail at the right; they differ in the detail's
// text colour.
enum class TableViewCellStyle { Default = 0, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSelectionStyle { None = 0, Blue, Gray, Default };

class TableViewCell : public View {
public:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    // A plain field that requests neither layout nor drawing when changed. Set it before the cell
    // is laid out, or mark the cell for both afterwards.
    TableViewCellAccessoryType accessoryType = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    TableViewCellSelectionStyle selectionStyle = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> backgroundView;
    std::shared_ptr<View> selectedBackgroundView;

    bool isSelected() const { return selected_; }
    // The base version ignores the animated flag and just stores the state and asks for a redraw.
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "TableViewCell"; }

private:
    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    // Null until one is set; layout then falls back on accessoryType for the reserved width.
    std::shared_ptr<View> accessoryView_;
    bool selected_ = false, highlighted_ = false;
};

}  // namespace platform
