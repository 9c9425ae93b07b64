/*
 * One object is the sheet, the wheel's data source and its delegate, so the lists, the selection
 * and the callbacks share the same public fields. The selection is kept as text, not as row
 * numbers, and is turned into rows only when the wheels are placed. A change to the known names
 * takes effect when fillContinentsAndCities runs, which happens each time the picker view is
 * built.
 */
#pragma once
// The sheet picker of a time zone in two wheels, a continent and a city of it (shown with the
// zone's abbreviation), built from the time zones the platform knows.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/TimeZone.h"
#include "platform/ui/PickerView.h"
#include "ui/widgets/Pickers/AbstractSheetPicker.h"

namespace pos {

// Both wheel interfaces are implemented here because the rows of the second wheel depend on the
// selection held by the picker.
class SheetLocalePicker : public AbstractSheetPicker,
                          public platform::PickerViewDataSource,
                          public platform::PickerViewDelegate {
public:
    using DoneBlock = std::function<void(SheetLocalePicker& picker, const platform::TimeZone& timeZone)>;
    using CancelBlock = std::function<void(SheetLocalePicker& picker)>;

    // The widths of columns 0 and 1; they are fixed and do not follow the width of the sheet.
    static constexpr double kContinentWidth = 100;
    static constexpr double kCityWidth = 160;
    static constexpr double kZoneRowHeight = 32;

    // A picker made this way is not yet shown, so its fields, the known zone names among them, can
    // still be changed before showSheetPicker.
    static std::shared_ptr<SheetLocalePicker> initWithTitle(const std::optional<std::string>& title,
                                                            std::optional<platform::TimeZone> initialSelection,
                                                            std::weak_ptr<SheetPickerTarget> target,
                                                            const std::string& successAction,
                                                            const std::string& cancelAction, SheetPickerOrigin origin);
    static std::shared_ptr<SheetLocalePicker> initWithTitle(const std::optional<std::string>& title,
                                                            std::optional<platform::TimeZone> initialSelection,
                                                            DoneBlock doneBlock, CancelBlock cancelBlock,
                                                            SheetPickerOrigin origin);
    static std::shared_ptr<SheetLocalePicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                  std::optional<platform::TimeZone> initialSelection,
                                                                  DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                  SheetPickerOrigin origin);
    // Builds the picker and shows it at once; the returned pointer refers to a picker whose lists
    // are meant to be in use already.
    static std::shared_ptr<SheetLocalePicker> showPickerWithTitle(const std::optional<std::string>& title,
                                                                  std::optional<platform::TimeZone> initialSelection,
                                                                  std::weak_ptr<SheetPickerTarget> target,
                                                                  const std::string& successAction,
                                                                  const std::string& cancelAction,
                                                                  SheetPickerOrigin origin);

    // When set, these are used in place of the target's actions; each is tested by itself, so a
    // picker may have one without the other.
    DoneBlock onActionSheetDone;
    CancelBlock onActionSheetCancel;
    // Where the wheels start; empty means the local zone. A value button overwrites it with its
    // own zone, while turning the wheels does not touch it.
    std::optional<platform::TimeZone> initialTimeZone;
    std::string selectedContinent;
    // For a zone of three parts this holds the last two with their slash, such as
    // "Argentina/Salta", so continent, slash and city always join to the zone's name.
    std::string selectedCity;
    // Row order of the first wheel. Each entry is also a key of the dictionary, and both are
    // rebuilt together, so neither should be changed alone.
    std::vector<std::string> continents;
    std::map<std::string, std::vector<std::string>> continentsAndCityDictionary;

    // The zone names the lists are built from (the platform's known names unless a test sets them).
    std::vector<std::string> knownTimeZoneNames = platform::TimeZone::knownTimeZoneNames();

    // Must run before setSelectedRows and selectCurrentLocale, which read the lists it builds.
    void fillContinentsAndCities();
    void setSelectedRows();
    // Changes the wheels and, for an unlisted zone, also the stored selection, so that the two
    // agree.
    void selectCurrentLocale(platform::PickerView& picker);
    std::vector<std::string> getCitiesByContinent(const std::string& continent) const;
    void customButtonPressed(platform::BarButtonItem& item) override;

    int numberOfComponents(platform::PickerView&) override { return 2; }
    int numberOfRows(platform::PickerView&, int component) override;
    double widthForComponent(platform::PickerView&, int component) override;
    double rowHeightForComponent(platform::PickerView&, int) override { return kZoneRowHeight; }
    std::shared_ptr<platform::View> viewForRow(platform::PickerView& picker, int row, int component,
                                               std::shared_ptr<platform::View> reusing) override;
    void didSelectRow(platform::PickerView& picker, int row, int component) override;

    SheetLocalePicker() = default;

protected:
    std::shared_ptr<platform::View> configuredPickerView() override;
    void notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                                const SheetPickerOrigin& origin) override;
    void notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& target, const std::string& action,
                               const SheetPickerOrigin& origin) override;

private:
    // The text of a city row is made under the current selectedContinent; a row outside the list
    // gives an empty text.
    std::string rowText(int row, int component) const;
};

}  // namespace pos
