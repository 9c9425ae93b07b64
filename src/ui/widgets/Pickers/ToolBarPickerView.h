#pragma once
// A panel a screen places in its own view: a toolbar with "取消" and "完成" above a one-wheel
// picker of texts; it slides up into place when shown, down out of sight when hidden, and tells
// its owner the chosen row.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/PickerView.h"
#include "platform/ui/Toolbar.h"

namespace pos {

class ToolBarPickerViewDelegate {
public:
    virtual ~ToolBarPickerViewDelegate() = default;
    virtual void didDoneSelect(int64_t row) = 0;
    virtual void didCancelSelect() = 0;
};

class ToolBarPickerView : public platform::View,
                          public platform::PickerViewDataSource,
                          public platform::PickerViewDelegate {
public:
    static constexpr double kToolBarHeight = 44;
    static constexpr double kSlideDuration = 0.3;

    static std::shared_ptr<ToolBarPickerView> initWithFrame(const platform::Rect& frame);
    explicit ToolBarPickerView(const platform::Rect& frame);
    ~ToolBarPickerView() override;

    void show();
    void hide();
    void doneButtonDidClicked();
    void cancelButtonDidClicked();

    std::shared_ptr<platform::Toolbar> toolBar;
    std::shared_ptr<platform::PickerView> pickerView;
    std::shared_ptr<platform::BarButtonItem> doneBarButton;
    std::shared_ptr<platform::BarButtonItem> cancelBarButton;
    std::vector<std::string> titles;
    int64_t selectRow = 0;
    int64_t selectComponent = 0;
    std::weak_ptr<ToolBarPickerViewDelegate> toolBarPickerDelegate;
    platform::Point oriCenterPoint;

    int numberOfComponents(platform::PickerView&) override { return 1; }
    int numberOfRows(platform::PickerView&, int component) override;
    std::string titleForRow(platform::PickerView&, int row, int component) override;
    void didSelectRow(platform::PickerView&, int row, int component) override;

    std::string className() const override { return "ToolBarPickerView"; }
};

}  // namespace pos
