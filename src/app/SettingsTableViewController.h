#pragma once
// The print settings screen: one row whose field sets how many slips the reader prints per
// trade, 1 to 3; any other entry is refused with an alert and the count stays.
#include <memory>
#include <string>

#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

namespace pos {

class SettingsTableViewController : public platform::TableViewController, public platform::TextFieldDelegate {
public:
    static constexpr const char* kScene = "SettingsTableViewController";
    static constexpr const char* kCellIdentifier = "printSetting";
    static constexpr const char* kRefusal = "打印联数为1-3联";

    SettingsTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "SettingsTableViewController"; }

    int numberOfSections(platform::TableView&) override { return 1; }
    int numberOfRows(platform::TableView&, int) override { return 1; }
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView& table, platform::IndexPath) override;
    void textFieldDidEndEditing(platform::TextField& field) override;
    bool textFieldShouldReturn(platform::TextField& field) override;

    // The field's text read as a decimal number the way the C library's atoi does: leading
    // white space and a sign allowed, reading stops at the first other character, 0 when no
    // digit leads (out-of-range values saturate rather than overflow).
    static long readCount(const std::string& text);
};

}  // namespace pos
