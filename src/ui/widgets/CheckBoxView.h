#pragma once
// A check box with a text label, drawn from the pictures of one of five styles; a tap
// released on it toggles the state and tells the target-action pair or else the block.
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pos {

class CheckBoxView : public platform::View {
public:
    using StateChanged = std::function<void(CheckBoxView&)>;
    static constexpr double kHeight = 36;

    // initWithFrame:style:checked: the height is always kHeight.
    CheckBoxView(const platform::Rect& frame, int style, bool checked);

    int style() const { return style_; }
    bool checked() const { return checked_; }
    // Updates the picture; tells nobody.
    void setChecked(bool checked);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    void setText(const std::string& text);

    // The target is not retained: the action is sent only while the target lives.
    void setStateChangedTarget(std::weak_ptr<void> target, StateChanged selector);
    // Told after a toggle when no target-action pair is set.
    StateChanged stateChangedBlock;

    const std::shared_ptr<platform::ImageView>& checkBoxImageView() const { return checkBoxImageView_; }
    const std::shared_ptr<platform::Label>& textLabel() const { return textLabel_; }

    // "<prefix>on" / "<prefix>off" of the style; null for a style without pictures.
    static std::shared_ptr<platform::Image> checkBoxImageForStyle(int style, bool checked);
    static std::string imageNameForStyle(int style, bool checked);
    static platform::Rect imageViewFrameForCheckBoxImage(const std::shared_ptr<platform::Image>& image);
    void updateCheckBoxImage();

    bool canBecomeFirstResponder() const override { return true; }
    void touchesBegan(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::Event& event) override;
    std::string className() const override { return "CheckBoxView"; }

private:
    bool releasedOnBox(const platform::TouchSet& touches) const;
    void toggle();

    int style_;
    bool checked_;
    bool enabled_ = true;
    std::shared_ptr<platform::ImageView> checkBoxImageView_;
    std::shared_ptr<platform::Label> textLabel_;
    std::weak_ptr<void> delegate_;
    StateChanged stateChangedSelector_;
};

}  // namespace pos
