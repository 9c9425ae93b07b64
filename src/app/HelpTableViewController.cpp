/*
 * Fills a grouped help table with questions from a bundled property list, two version rows and two
 * contact rows. The questions are read once, when the view loads, into array_, which then gives
 * the row count, the cells and the answer opened by a tap. Taps lead to a screen of the "Other"
 * storyboard or to a phone call.
 */
#include "app/HelpTableViewController.h"

#include "app/AnswerViewController.h"
#include "app/AppDelegate.h"
#include "core/GlobleData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableViewCell.h"

namespace pos {

namespace {

// A plain enum, so its values compare directly with the table's integer section numbers, and their
// order is the order of the sections on screen.
enum Section { kQuestions = 0, kVersions = 1, kContact = 2 };

// A missing key and a value that is not text both give an empty string.
std::string textOfEntry(const platform::PropertyList& entry, const char* key) {
    const auto* value = entry.find(key);
    return value && value->string() ? *value->string() : std::string();
}

}  // namespace

HelpTableViewController::HelpTableViewController() : platform::TableViewController(platform::TableViewStyle::Grouped) {
    setTitle("需要帮助");
}

std::vector<HelpTableViewController::Entry> HelpTableViewController::readHelpData() {
    std::vector<Entry> entries;
    const auto path = platform::Bundle::main().pathForResource(kHelpData, "");
    const auto list = path ? platform::PropertyList::readFromFile(*path) : std::nullopt;
    // A missing file, one that cannot be read and one whose root is not an array all give an empty
    // question list, so the other sections still show.
    if (!list || !list->array()) return entries;
    for (const auto& entry : *list->array()) {
        // An entry that is not a dictionary is skipped. A dictionary without one of the two texts
        // stays in the list with that text empty.
        if (!entry.dictionary()) continue;
        entries.push_back({textOfEntry(entry, "QUESTION"), textOfEntry(entry, "ANSWER")});
    }
    return entries;
}

void HelpTableViewController::viewDidLoad() {
    platform::TableViewController::viewDidLoad();
    array_ = readHelpData();
}

// The bar shows first: the table keeps its content clear of it when it appears.
void HelpTableViewController::viewWillAppear(bool animated) {
    if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
    platform::TableViewController::viewWillAppear(animated);
}

int HelpTableViewController::numberOfRows(platform::TableView&, int section) {
    // The versions and contact sections have two rows apiece, matching the row 0 and otherwise
    // branches in cellForRow.
    return section == kQuestions ? static_cast<int>(array_.size()) : 2;
}

std::string HelpTableViewController::titleForHeader(platform::TableView&, int section) {
    switch (section) {
        case kQuestions: return "热点问题";
        case kVersions: return "版本信息";
        default: return "联系我们";
    }
}

std::shared_ptr<platform::TableViewCell> HelpTableViewController::cellForRow(platform::TableView&,
                                                                             platform::IndexPath indexPath) {
    auto cell = std::make_shared<platform::TableViewCell>(platform::TableViewCellStyle::Value1, "");
    auto global = GlobleData::sharedInstance();
    if (indexPath.section == kQuestions) {
        // A row outside the list leaves the cell blank instead of reading past the end of array_.
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(array_.size())) {
            cell->textLabel()->setText(array_[static_cast<size_t>(indexPath.row)].question);
            cell->textLabel()->setTextColor(platform::Color::blueColor());
        }
    } else if (indexPath.section == kVersions) {
        // Version rows do not highlight, in keeping with didSelectRow, which has no action for
        // them.
        cell->selectionStyle = platform::TableViewCellSelectionStyle::None;
        if (indexPath.row == 0) {
            cell->textLabel()->setText("手机应用版本");
            cell->detailTextLabel()->setText(global->login_appver().value_or(""));
        } else {
            cell->textLabel()->setText("设备应用版本");
            // kNotRead stands in while login_devicecd is not set. Once it is set, a missing
            // login_hwver shows as an empty text, so the two cases look different to the operator.
            cell->detailTextLabel()->setText(global->login_devicecd() ? global->login_hwver().value_or("") : kNotRead);
        }
    } else {
        cell->textLabel()->setText(indexPath.row == 0 ? "联系我们" : "意见反馈");
    }
    return cell;
}

void HelpTableViewController::didSelectRow(platform::TableView& table, platform::IndexPath indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section == kQuestions) {
        // The same bounds as in cellForRow: a blank question row opens nothing.
        if (indexPath.row < 0 || indexPath.row >= static_cast<int>(array_.size())) return;
        // The entry is copied into the callback, so the answer screen's texts do not depend on
        // array_ staying as it is.
        const Entry entry = array_[static_cast<size_t>(indexPath.row)];
        push(AnswerViewController::kScene, [entry](platform::ViewController& screen) {
            if (auto* answer = dynamic_cast<AnswerViewController*>(&screen)) {
                answer->setAnswer(entry.answer);
                answer->setQuestion(entry.question);
            }
        });
    } else if (indexPath.section == kContact) {
        // The first contact row dials the hotline and the other opens the suggestion screen, which
        // needs no preparation and so passes no callback.
        if (indexPath.row == 0) return callAction();
        push("SuggestionViewController");
    }
}

void HelpTableViewController::callAction() {
    // The settings are read at the tap, so the number dialled is the one in force then and not one
    // kept from when the screen loaded.
    platform::Application::shared().openURL("tel:" + AppDelegate::currentSettings().hotline);
}

void HelpTableViewController::push(const std::string& scene,
                                   const std::function<void(platform::ViewController&)>& prepare) {
    auto board = platform::Storyboard::named("Other");
    auto screen = board ? board->instantiateViewController(scene) : nullptr;
    // A missing storyboard, an unknown scene or a controller outside a navigation stack ends here,
    // and the tap has no effect.
    if (!screen || !navigationController()) return;
    // The callback runs before the push, so the screen has its texts by the time it is shown.
    if (prepare) prepare(*screen);
    navigationController()->pushViewController(screen, true);
}

}  // namespace pos
