/*
 * Turns the list of zone names into two linked wheels and joins the chosen pair back into one zone
 * name. configuredPickerView fills the lists, takes a starting zone, then places the wheels, and
 * each step needs the one before. From then on selectedContinent and selectedCity are the choice:
 * didSelectRow updates them, the second wheel lists the cities of selectedContinent, and done
 * builds its TimeZone from both. A custom button holding a zone goes through the same placing
 * steps again.
 */
#include "ui/widgets/Pickers/SheetLocalePicker.h"

#include <algorithm>

#include "platform/ui/Label.h"

namespace pos {

using namespace platform;

namespace {

constexpr double kZoneWheelY = 40;

// Cuts at each slash and keeps empty parts, so the result has at least one entry. "UTC" gives one
// part, "Europe/Paris" two and "America/Argentina/Salta" three.
std::vector<std::string> splitZoneName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The result is the wheel row of the value, or -1 when the list lacks it; of equal entries the
// first counts.
int indexIn(const std::vector<std::string>& list, const std::string& value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

std::shared_ptr<SheetLocalePicker> SheetLocalePicker::initWithTitle(const std::optional<std::string>& title,
                                                                    std::optional<TimeZone> initialSelection,
                                                                    std::weak_ptr<SheetPickerTarget> target,
                                                                    const std::string& successAction,
                                                                    const std::string& cancelAction,
                                                                    SheetPickerOrigin origin) {
    auto picker = std::make_shared<SheetLocalePicker>();
    picker->initWithTarget(std::move(target), successAction, cancelAction, std::move(origin));
    picker->initialTimeZone = std::move(initialSelection);
    picker->title = title;
    return picker;
}

// Builds on the target form with an empty target and no actions; the blocks set afterwards are
// asked first by the notify methods.
std::shared_ptr<SheetLocalePicker> SheetLocalePicker::initWithTitle(const std::optional<std::string>& title,
                                                                    std::optional<TimeZone> initialSelection,
                                                                    DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                    SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, std::move(initialSelection), {}, "", "", std::move(origin));
    picker->onActionSheetDone = std::move(doneBlock);
    picker->onActionSheetCancel = std::move(cancelBlock);
    return picker;
}

std::shared_ptr<SheetLocalePicker> SheetLocalePicker::showPickerWithTitle(const std::optional<std::string>& title,
                                                                          std::optional<TimeZone> initialSelection,
                                                                          DoneBlock doneBlock, CancelBlock cancelBlock,
                                                                          SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, std::move(initialSelection), std::move(doneBlock), std::move(cancelBlock),
                                std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<SheetLocalePicker> SheetLocalePicker::showPickerWithTitle(
    const std::optional<std::string>& title, std::optional<TimeZone> initialSelection,
    std::weak_ptr<SheetPickerTarget> target, const std::string& successAction, const std::string& cancelAction,
    SheetPickerOrigin origin) {
    auto picker = initWithTitle(title, std::move(initialSelection), std::move(target), successAction, cancelAction,
                                std::move(origin));
    picker->showSheetPicker();
    return picker;
}

std::shared_ptr<View> SheetLocalePicker::configuredPickerView() {
    // The lists must exist before a selection is made, because a one-part zone name falls back to
    // the first continent and city in them.
    fillContinentsAndCities();
    setSelectedRows();
    auto wheel = std::make_shared<PickerView>(Rect(0, kZoneWheelY, viewSize().width, PickerView::defaultHeight));
    wheel->delegate = this;
    wheel->dataSource = this;
    wheel->showsSelectionIndicator = true;
    // The delegate and data source are already set here, since the wheel gets its rows through
    // them. This call may also replace the selection when the zone is not listed.
    selectCurrentLocale(*wheel);
    pickerView = wheel;
    return wheel;
}

// Only names of two or three parts are listed; a bare "UTC" or a name of four parts is skipped.
// From "Europe/Paris", "America/Argentina/Salta", "Europe/Rome" come the continents Europe,
// America, with Paris and Rome under the first and "Argentina/Salta" under the second.
void SheetLocalePicker::fillContinentsAndCities() {
    std::map<std::string, std::vector<std::string>> dictionary;
    continents.clear();
    for (const auto& name : knownTimeZoneNames) {
        auto parts = splitZoneName(name);
        std::string continent, city;
        if (parts.size() == 2) {
            continent = parts[0];
            city = parts[1];
        } else if (parts.size() == 3) {
            continent = parts[0];
            city = parts[1] + "/" + parts[2];
        } else {
            continue;
        }
        // try_emplace adds an empty city list only for a new continent, and fresh then records
        // that continent once. The vector keeps the order of first appearance, which the map,
        // sorted by key, would lose.
        auto [entry, fresh] = dictionary.try_emplace(continent);
        if (fresh) continents.push_back(continent);
        entry->second.push_back(city);
    }
    continentsAndCityDictionary = std::move(dictionary);
}

// A zone named in three parts starts under its first part, its city being the other two.
void SheetLocalePicker::setSelectedRows() {
    // Without an initial zone the device's local zone is the start. A name of four or more parts
    // matches no branch below and leaves the selection as it was.
    const std::string name = initialTimeZone ? initialTimeZone->name() : TimeZone::localName();
    auto parts = splitZoneName(name);
    if (parts.size() == 1) {
        selectedContinent = continents.empty() ? "" : continents.front();
        auto cities = getCitiesByContinent(selectedContinent);
        selectedCity = cities.empty() ? "" : cities.front();
    } else if (parts.size() == 2) {
        selectedContinent = parts[0];
        selectedCity = parts[1];
    } else if (parts.size() == 3) {
        selectedContinent = parts[0];
        selectedCity = parts[1] + "/" + parts[2];
    }
}

// Places both wheels on the stored selection, or moves the selection to the first entries when the
// pair is not in the lists.
void SheetLocalePicker::selectCurrentLocale(PickerView& picker) {
    const int continentRow = indexIn(continents, selectedContinent);
    // The city is looked up only under a listed continent, so the same city text under another
    // continent does not count.
    const int cityRow = continentRow < 0 ? -1 : indexIn(getCitiesByContinent(selectedContinent), selectedCity);
    if (continentRow < 0 || cityRow < 0) {
        // The wheels start at the first continent and city: the choice follows them, so that
        // done returns the zone shown rather than the unlisted one.
        selectedContinent = continents.empty() ? "" : continents.front();
        auto cities = getCitiesByContinent(selectedContinent);
        selectedCity = cities.empty() ? "" : cities.front();
        picker.reloadAllComponents();
        picker.selectRow(0, 0, true);
        picker.selectRow(0, 1, true);
        return;
    }
    picker.selectRow(continentRow, 0, true);
    // The second wheel must take up the new continent's cities before a row is chosen, or the row
    // would be applied to the former list.
    picker.reloadComponent(1);
    picker.selectRow(cityRow, 1, true);
}

// Uses find and not the map's operator[], which would add an entry for an unknown continent and
// could not be called in a const method. The list comes back as a copy, empty when the continent
// is unknown.
std::vector<std::string> SheetLocalePicker::getCitiesByContinent(const std::string& continent) const {
    auto it = continentsAndCityDictionary.find(continent);
    return it == continentsAndCityDictionary.end() ? std::vector<std::string>{} : it->second;
}

int SheetLocalePicker::numberOfRows(PickerView&, int component) {
    if (component == 0) return static_cast<int>(continents.size());
    // The length depends on selectedContinent, so a change of continent has to be followed by a
    // reload of column 1.
    if (component == 1) return static_cast<int>(getCitiesByContinent(selectedContinent).size());
    return 0;
}

double SheetLocalePicker::widthForComponent(PickerView&, int component) {
    if (component == 0) return kContinentWidth;
    if (component == 1) return kCityWidth;
    return 0;
}

std::string SheetLocalePicker::rowText(int row, int component) const {
    if (row < 0) return "";
    if (component == 0) return static_cast<size_t>(row) < continents.size() ? continents[static_cast<size_t>(row)] : "";
    auto cities = getCitiesByContinent(selectedContinent);
    if (static_cast<size_t>(row) >= cities.size()) return "";
    const std::string& city = cities[static_cast<size_t>(row)];
    // Joining with a slash restores the full name, also for a city of two parts: "America" and
    // "Argentina/Salta" give "America/Argentina/Salta". The abbreviation is that of the present
    // moment, so in a zone with daylight saving it changes over the year.
    return city + " (" + TimeZone::abbreviation(selectedContinent + "/" + city, Date::now()) + ")";
}

std::shared_ptr<View> SheetLocalePicker::viewForRow(PickerView& picker, int row, int component,
                                                    std::shared_ptr<View> reusing) {
    // A missing view and a view that is not a Label both give null here and lead to a new label; a
    // reused one needs only its text replaced.
    auto label = std::dynamic_pointer_cast<Label>(reusing);
    if (!label) {
        label = std::make_shared<Label>(Rect(0, 0, widthForComponent(picker, component), kZoneRowHeight));
        label->setTextAlignment(TextAlignment::Center);
        label->setFont(Font::systemFont(20));
        label->setBackgroundColor(Color::clearColor());
        label->adjustsFontSizeToFitWidth = true;
        label->minimumScaleFactor = 0.5;
    }
    label->setText(rowText(row, component));
    return label;
}

void SheetLocalePicker::didSelectRow(PickerView& picker, int row, int component) {
    if (component == 0) {
        if (row < 0 || static_cast<size_t>(row) >= continents.size()) return;
        // The continent is stored before the reload, as the row count and texts of the city wheel
        // are taken from it.
        selectedContinent = continents[static_cast<size_t>(row)];
        picker.reloadComponent(1);
        auto cities = getCitiesByContinent(selectedContinent);
        // The city wheel may stand on any row after the reload, so the city is taken from that row
        // in the new list: on row 2, the third city of the new continent becomes the choice.
        const int cityRow = picker.selectedRow(1);
        if (cityRow >= 0 && static_cast<size_t>(cityRow) < cities.size()) selectedCity = cities[static_cast<size_t>(cityRow)];
    } else if (component == 1) {
        auto cities = getCitiesByContinent(selectedContinent);
        if (row >= 0 && static_cast<size_t>(row) < cities.size()) selectedCity = cities[static_cast<size_t>(row)];
    }
}

void SheetLocalePicker::notifyTargetDidSucceed(const std::shared_ptr<SheetPickerTarget>& doneTarget,
                                               const std::string& action, const SheetPickerOrigin&) {
    const TimeZone zone(selectedContinent + "/" + selectedCity);
    // A done block takes precedence: when one is set, the target is not called, even if it answers
    // the action.
    if (onActionSheetDone) {
        onActionSheetDone(*this, zone);
        return;
    }
    if (doneTarget && !action.empty() && doneTarget->respondsToAction(action)) {
        doneTarget->performAction(action, {std::any(zone), originArgument()});
        return;
    }
    logInvalidTargetAction(doneTarget, action);
}

void SheetLocalePicker::notifyTargetDidCancel(const std::shared_ptr<SheetPickerTarget>& cancelTarget,
                                              const std::string& action, const SheetPickerOrigin& origin) {
    // The cancel block replaces the base class's handling; without one, the target and action are
    // passed on unchanged.
    if (onActionSheetCancel) {
        onActionSheetCancel(*this);
        return;
    }
    AbstractSheetPicker::notifyTargetDidCancel(cancelTarget, action, origin);
}

void SheetLocalePicker::customButtonPressed(BarButtonItem& item) {
    if (isDismissing()) return;
    const CustomButton* record = customButtonForItem(item);
    if (!record) return;
    // Only value buttons carry a zone to jump to; the other kinds are left to the shared handling
    // of the base class.
    if (record->buttonAction != ValueButton) {
        handleCustomButton(*record);
        return;
    }
    // The pointer form of any_cast gives null instead of throwing when the button holds something
    // other than a TimeZone, and the press is then ignored.
    const TimeZone* zone = std::any_cast<TimeZone>(&record->buttonValue);
    auto wheel = std::dynamic_pointer_cast<PickerView>(pickerView);
    if (!zone || !wheel) return;
    // Replacing the initial zone lets setSelectedRows be used as at opening, including the
    // fallback for a zone that is not listed.
    initialTimeZone = *zone;
    setSelectedRows();
    selectCurrentLocale(*wheel);
}

}  // namespace pos
