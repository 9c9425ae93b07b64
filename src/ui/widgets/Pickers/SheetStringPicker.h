/*
 * Lets one object serve the wheel as both data source and delegate: the wheel asks it for row
 * counts and titles and reports each turn back to it. The two init factories differ in how the
 * outcome is delivered, through blocks or through a weakly held target with action names, and the
 * two showPicker functions take the same two sets of arguments. The protected overrides are where
 * the abstract base asks for the wheel and for the target to be told.
 */
#pragma once
// The sheet picker of one list of texts in a single wheel: reports the chosen index and row to
// blocks or to a target's action.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/PickerView.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"

namespace pos {

class SheetStringPicker : public AbstractSheetPicker,
                          public platform::PickerViewDataSource,
                          public platform::PickerViewDelegate {
public:
    using DoneBlock = std::function<void(SheetStringPicker& picker, int64_t selectedIndex, const std::any& selectedValue)>;
    using CancelBlock = std::function<void(SheetStringPicker& picker)>;
    // Rows are normally strings; numbers show their decimal text.
    using Rows = std::vector<std::any>;

    // std::any remembers the exact type put in: a row made straight from a literal holds a const
    // char*, which std::any_cast<std::string> does not match. Starting from std::string values
    // avoids that.
    static Rows rowsFromStrings(const std::vector<std::string>& strings);

    // The target comes as a weak pointer, so handing it over does not extend its life and it may
    // be gone by the time the user answers.
    static std::shared_ptr<SheetStringPicker> initWithTitle(
        const std::optional<std::string>& title, std::optional<Rows> rows, int64_t initialSelection,
        std::weak_ptr<SheetPickerTarget> target, const std::string& successAction, const std::string& cancelAction,
        SheetPickerOrigin origin);
    static std::shared_ptr<SheetStringPicker> initWithTitle(const std::optional<std::string>& title,
                                                            std::optional<Rows> rows, int64_t initialSelection,
                                                            DoneBlock doneBlock, CancelBlock cancelBlock,
                                                            SheetPickerOrigin origin);
    static std::shared_ptr<SheetStringPicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                  std::optional<Rows> rows, int64_t initialSelection,
                                                                  DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                  SheetPickerOrigin origin);
    static std::shared_ptr<SheetStringPicker> showPickerWithTitle(
        const std::optional<std::string>& title, std::optional<Rows> rows, int64_t initialSelection,
        std::weak_ptr<SheetPickerTarget> target, const std::string& successAction, const std::string& cancelAction,
        SheetPickerOrigin origin);

    // Either block may be empty, and calling an empty std::function throws std::bad_function_call,
    // so test it first.
    DoneBlock onActionSheetDone;
    CancelBlock onActionSheetCancel;
    // A missing list differs from an empty one, though rowCount() gives 0 for both: check the
    // optional before reading rows.
    std::optional<Rows> data;
    // The default 0 is no valid row when the list is missing or empty, so compare with rowCount()
    // before using it as a subscript.
    int64_t selectedIndex = 0;

    // The text a row shows: a string itself, a number's decimal text, else nothing.
    static std::optional<std::string> descriptionOf(const std::any& row);

    int numberOfComponents(platform::PickerView&) override { return 1; }
    int numberOfRows(platform::PickerView&, int component) override;
    std::string titleForRow(platform::PickerView&, int row, int component) override;
    double widthForComponent(platform::PickerView& picker, int component) override;
    void didSelectRow(platform::PickerView&, int row, int component) override;

    SheetStringPicker() = default;

protected:
    std::shared_ptr<platform::View> configuredPickerView() override;
    void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                const SheetPickerOrigin& origin) override;
    void notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                               const SheetPickerOrigin& origin) override;

private:
    // Signed, to compare with selectedIndex without conversion: an index of -1 stays below 0
    // instead of becoming a huge unsigned number.
    int64_t rowCount() const { return data ? static_cast<int64_t>(data->size()) : 0; }
};

}  // namespace pos
