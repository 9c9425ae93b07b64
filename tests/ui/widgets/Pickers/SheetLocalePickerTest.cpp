// The time-zone picker: continents and cities from the known zone names (three-part names
// under their first part, one-part names left out), the first choice, and what done returns.
#include <gtest/gtest.h>

#include <algorithm>

#include "SheetPickerFixture.h"
#include "platform/foundation/Date.h"
#include "ui/widgets/Pickers/SheetLocalePicker.h"

using namespace platform;
using pos::SheetLocalePicker;
using pickertest::SheetPickerFixture;

namespace {

// Checks how zone names are split into a continent column and a city column and joined again for
// the caller. A name is cut at its first slash; the continent picked in column 0 decides which
// cities column 1 offers, so a test has to turn the continent before the city. The tests use
// either the known names or a short list put in before the sheet is shown. Zones returned by done
// are collected by name in the fixture, while the picker's own selection fields show the state in
// between.
class SheetLocalePickerTest : public SheetPickerFixture {
protected:
    void TearDown() override {
        // The default zone is set through a static call and would outlive the test that changed
        // it. TearDown also runs after a failed ASSERT, so the setting is replaced here in every
        // case.
        Date::setDefaultTimeZone("");
        SheetPickerFixture::TearDown();
    }
    // An empty optional means that the caller names no zone and the picker has to find its own
    // start.
    std::shared_ptr<SheetLocalePicker> show(std::optional<TimeZone> initial) {
        return SheetLocalePicker::showPickerWithTitle(std::string("时区"), std::move(initial),
                                                      [this](SheetLocalePicker&, const TimeZone& zone) {
                                                          chosen.push_back(zone.name());
                                                      },
                                                      nullptr, std::monostate{});
    }
    static bool contains(const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    }
    std::vector<std::string> chosen;
};

}  // namespace

TEST_F(SheetLocalePickerTest, ThreePartZonesListUnderTheirFirstPartAndOnePartZonesAreLeftOut) {
    // Without this the checks for a missing "GMT" below would pass even if the name had never been
    // in the source list.
    ASSERT_TRUE(contains(TimeZone::knownTimeZoneNames(), "GMT"));
    auto picker = show(TimeZone("America/Argentina/Buenos_Aires"));
    // Only the first slash separates, so the rest of the name, with its own slash, is the city.
    EXPECT_TRUE(contains(picker->getCitiesByContinent("America"), "Argentina/Buenos_Aires"));
    EXPECT_FALSE(contains(picker->continents, "GMT"));
    for (const auto& [continent, cities] : picker->continentsAndCityDictionary) EXPECT_FALSE(contains(cities, "GMT"));
    EXPECT_EQ(picker->selectedContinent, "America");
    EXPECT_EQ(picker->selectedCity, "Argentina/Buenos_Aires");
    EXPECT_TRUE(UIDriver::renderScreenToPNG("locale_picker.png"));
    picker->actionPickerDone();
    // The two parts must be joined back into the full name, with nothing lost from the three-part
    // form.
    EXPECT_EQ(chosen, std::vector<std::string>{"America/Argentina/Buenos_Aires"});
    EXPECT_TRUE(TimeZone::isKnown(chosen[0]));
}

TEST_F(SheetLocalePickerTest, ContinentsKeepTheOrderOfTheNamesAndTurningPicksACity) {
    auto picker = SheetLocalePicker::initWithTitle(std::nullopt, TimeZone("Europe/Paris"), nullptr, nullptr, std::monostate{});
    // "GMT" has one part and "A/B/C/D" has four, so neither may add a continent. Europe and Asia
    // both come back later in the list, which shows that each is listed once, at its first
    // appearance.
    picker->knownTimeZoneNames = {"Europe/Paris", "Asia/Tokyo", "GMT", "Europe/Berlin", "America/Indiana/Knox",
                                  "A/B/C/D", "Asia/Shanghai"};
    picker->onActionSheetDone = [this](SheetLocalePicker&, const TimeZone& zone) { chosen.push_back(zone.name()); };
    picker->showSheetPicker();
    EXPECT_EQ(picker->continents, (std::vector<std::string>{"Europe", "Asia", "America"}));
    EXPECT_EQ(picker->getCitiesByContinent("Europe"), (std::vector<std::string>{"Paris", "Berlin"}));
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    EXPECT_EQ(wheel->selectedRow(0), 0);
    // Row 1 of column 0 is Asia, whose cities are now Tokyo and Shanghai in list order.
    wheel->spinToRow(1, 0);
    EXPECT_EQ(picker->selectedContinent, "Asia");
    // Row 1 of the city column means Shanghai only because the continent was turned first.
    wheel->spinToRow(1, 1);
    picker->actionPickerDone();
    EXPECT_EQ(chosen, std::vector<std::string>{"Asia/Shanghai"});
}

TEST_F(SheetLocalePickerTest, StartsOnTheLocalZoneAndAtZeroForAnUnlistedOne) {
    // Has to come before the picker is shown, since the starting zone is taken from the default
    // when none is given.
    Date::setDefaultTimeZone("Asia/Shanghai");
    auto local = show(std::nullopt);
    EXPECT_EQ(local->selectedContinent, "Asia");
    EXPECT_EQ(local->selectedCity, "Shanghai");
    local->dismissPicker();

    auto unlisted = show(TimeZone("Mars/Olympus"));
    auto wheel = std::dynamic_pointer_cast<PickerView>(unlisted->pickerView);
    EXPECT_EQ(wheel->selectedRow(0), 0);
    EXPECT_EQ(wheel->selectedRow(1), 0);
    // Done returns the zone the wheels show, not the unlisted one.
    unlisted->actionPickerDone();
    const auto& names = TimeZone::knownTimeZoneNames();
    ASSERT_EQ(chosen.size(), 1u);
    // Which zone stands at row 0 of both columns depends on the known names, so the test asks only
    // that the result is one of them.
    EXPECT_TRUE(contains(names, chosen[0])) << chosen[0];
}

TEST_F(SheetLocalePickerTest, ValueButtonJumpsToItsZone) {
    auto picker = SheetLocalePicker::initWithTitle(std::nullopt, TimeZone("Europe/Paris"), nullptr, nullptr, std::monostate{});
    picker->addCustomButtonWithTitleValue("东京", TimeZone("Asia/Tokyo"));
    picker->addCustomButtonWithTitleValue("无效", std::string("Asia/Tokyo"));
    picker->showSheetPicker();
    // Index 2 is the button whose value is a string instead of a TimeZone. It is pressed first,
    // while Paris is still selected: after the valid button Tokyo would already be chosen, and a
    // wrongly accepted string would go unnoticed.
    picker->toolbar->items()[2]->trigger();
    EXPECT_EQ(picker->selectedCity, "Paris");
    picker->toolbar->items()[1]->trigger();
    EXPECT_EQ(picker->selectedContinent, "Asia");
    EXPECT_EQ(picker->selectedCity, "Tokyo");
    auto wheel = std::dynamic_pointer_cast<PickerView>(picker->pickerView);
    // The row in column 0 is an index into the continents, so this proves that the wheel itself
    // turned along with the selection fields.
    EXPECT_EQ(picker->continents[static_cast<size_t>(wheel->selectedRow(0))], "Asia");
    picker->dismissPicker();
}
