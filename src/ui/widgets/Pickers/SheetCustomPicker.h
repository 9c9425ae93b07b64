#pragma once
// The sheet picker whose columns and rows come from a caller's delegate, which is told of done
// and cancel and reads the chosen rows from the picker view itself.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/PickerView.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"

namespace pos {

class SheetCustomPicker;

class SheetCustomPickerDelegate : public platform::PickerViewDataSource, public platform::PickerViewDelegate {
public:
    virtual void sheetPickerConfigurePickerView(SheetCustomPicker&, platform::PickerView&) {}
    virtual void sheetPickerDidSucceed(SheetCustomPicker&, const SheetPickerOrigin&) {}
    virtual void sheetPickerDidCancel(SheetCustomPicker&, const SheetPickerOrigin&) {}
};

// The picker stands between its wheel and the delegate, so that the wheel of a picker without
// a delegate is empty.
class SheetCustomPicker : public AbstractSheetPicker,
                          public platform::PickerViewDataSource,
                          public platform::PickerViewDelegate {
public:
    static constexpr double kCustomWheelY = 40;

    static std::shared_ptr<SheetCustomPicker> initWithTitle(const std::optional<std::string>& title,
                                                            std::shared_ptr<SheetCustomPickerDelegate> delegate,
                                                            bool showCancelButton, SheetPickerOrigin origin,
                                                            std::optional<std::vector<int>> initialSelections = {});
    static std::shared_ptr<SheetCustomPicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                  std::shared_ptr<SheetCustomPickerDelegate> delegate,
                                                                  bool showCancelButton, SheetPickerOrigin origin,
                                                                  std::optional<std::vector<int>> initialSelections = {});

    // Held for as long as the picker lives, so that a delegate handed over whole is there when
    // Done is tapped; a delegate that keeps the picker should keep it weakly. Without one the
    // wheel is empty and Done and Cancel only close the sheet.
    std::shared_ptr<SheetCustomPickerDelegate> delegate;
    std::optional<std::vector<int>> initialSelections;

    int numberOfComponents(platform::PickerView& picker) override;
    int numberOfRows(platform::PickerView& picker, int component) override;
    std::string titleForRow(platform::PickerView& picker, int row, int component) override;
    std::shared_ptr<platform::View> viewForRow(platform::PickerView& picker, int row, int component,
                                               std::shared_ptr<platform::View> reusing) override;
    void didSelectRow(platform::PickerView& picker, int row, int component) override;
    double widthForComponent(platform::PickerView& picker, int component) override;
    double rowHeightForComponent(platform::PickerView& picker, int component) override;

    SheetCustomPicker() = default;

protected:
    std::shared_ptr<platform::View> configuredPickerView() override;
    void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                const SheetPickerOrigin& origin) override;
    void notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                               const SheetPickerOrigin& origin) override;
};

}  // namespace pos
