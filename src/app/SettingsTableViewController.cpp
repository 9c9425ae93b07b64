/*
 * Shows a single table row whose text field sets the print count shared through GlobleData.
 * Nothing is checked while the operator types: Return gives up the focus, and the end of editing
 * reads the text and either stores the count or clears the field after an alert.
 */
#include "app/SettingsTableViewController.h"

#include <cctype>

#include "core/GlobleData.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/trade/InputTableViewCell.h"
#include "ui/widgets/ModalAlertView.h"

namespace pos {

SettingsTableViewController::SettingsTableViewController() { setTitle("参数设置"); }

void SettingsTableViewController::viewDidLoad() {
    platform::TableViewController::viewDidLoad();
    tableView()->registerCell(kCellIdentifier, [] { return std::make_shared<InputTableViewCell>(kCellIdentifier); });
    tableView()->setTableFooterView(std::make_shared<platform::View>());
}

// The bar shows first: the table keeps its content clear of it when it appears.
void SettingsTableViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    platform::TableViewController::viewWillAppear(animated);
}

std::shared_ptr<platform::TableViewCell> SettingsTableViewController::cellForRow(platform::TableView& table,
                                                                                 platform::IndexPath) {
    auto cell = std::dynamic_pointer_cast<InputTableViewCell>(table.dequeueReusableCell(kCellIdentifier));
    if (!cell) cell = std::make_shared<InputTableViewCell>(kCellIdentifier);
    cell->textLabel()->setText("打印联数");
    cell->inputField()->delegate = this;
    // The present count is only a placeholder, so the field's text holds just what was typed.
    cell->inputField()->placeholder = std::to_string(GlobleData::sharedInstance()->printCount());
    return cell;
}

long SettingsTableViewController::readCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // From 1000000 on, further digits are read but dropped, so the value stays below 10000000
        // and cannot overflow: "12345678" gives 1234567, which is still refused as out of range.
        if (value < 1000000) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

void SettingsTableViewController::textFieldDidEndEditing(platform::TextField& field) {
    // Text after the digits is ignored, so "2x" sets 2, while an empty field reads as 0 and is
    // refused.
    const long count = readCount(field.text());
    if (count >= 1 && count <= 3) {
        GlobleData::sharedInstance()->setPrintCount(count);
        return;
    }
    ModalAlertView::showAlertWithTitle("提示", kRefusal, std::string("确定"), nullptr);
    field.setText("");
}

bool SettingsTableViewController::textFieldShouldReturn(platform::TextField& field) {
    // Giving up the focus ends the editing, which leads to textFieldDidEndEditing, where the count
    // is stored.
    field.resignFirstResponder();
    return true;
}

}  // namespace pos
