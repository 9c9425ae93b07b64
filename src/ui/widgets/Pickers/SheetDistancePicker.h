#pragma once
// The sheet picker of a distance in big and small units, each chosen digit by digit, with a
// column for each unit's text; reports both numbers to a target's action.
#include <cstdint>
#include <string>

#include "ui/widgets/Pickers/AbstractSheetPicker.h"
#include "ui/widgets/Pickers/DistancePickerView.h"

namespace pos {

class SheetDistancePicker : public AbstractSheetPicker,
                            public platform::PickerViewDataSource,
                            public platform::PickerViewDelegate {
public:
    static constexpr double kRowHeight = 30;
    static constexpr double kDigitFontSize = 20;

    static std::shared_ptr<SheetDistancePicker> initWithTitle(
        const std::optional<std::string>& title, const std::string& bigUnitString, int64_t bigUnitMax,
        int64_t selectedBigUnit, const std::string& smallUnitString, int64_t smallUnitMax, int64_t selectedSmallUnit,
        std::weak_ptr<SheetPickerTarget> target, const std::string& action, SheetPickerOrigin origin);
    static std::shared_ptr<SheetDistancePicker> showPickerWithTitle(
        const std::optional<std::string>& title, const std::string& bigUnitString, int64_t bigUnitMax,
        int64_t selectedBigUnit, const std::string& smallUnitString, int64_t smallUnitMax, int64_t selectedSmallUnit,
        std::weak_ptr<SheetPickerTarget> target, const std::string& action, SheetPickerOrigin origin);

    std::string bigUnitString, smallUnitString;
    int64_t bigUnitMax = 0, smallUnitMax = 0;
    int64_t selectedBigUnit = 0, selectedSmallUnit = 0;
    int64_t bigUnitDigits = 1, smallUnitDigits = 1;

    // The values the wheels show now, each limited to its maximum.
    int64_t bigValue() const;
    int64_t smallValue() const;

    void customButtonPressed(platform::BarButtonItem& item) override;

    int numberOfComponents(platform::PickerView&) override;
    int numberOfRows(platform::PickerView&, int component) override;
    std::shared_ptr<platform::View> viewForRow(platform::PickerView& picker, int row, int component,
                                               std::shared_ptr<platform::View> reusing) override;
    double widthForComponent(platform::PickerView& picker, int component) override;
    double rowHeightForComponent(platform::PickerView&, int) override { return kRowHeight; }
    void didSelectRow(platform::PickerView& picker, int row, int component) override;

    SheetDistancePicker() = default;

protected:
    std::shared_ptr<platform::View> configuredPickerView() override;
    void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                const SheetPickerOrigin& origin) override;

private:
    // The digits of a value in `digits` columns starting at `first`, most significant first.
    void selectDigits(platform::PickerView& picker, int64_t value, int64_t digits, int first, bool animated);
    int64_t readDigits(int64_t digits, int first) const;
    bool isUnitColumn(int component) const;
};

}  // namespace pos
