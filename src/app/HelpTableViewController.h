#pragma once
// The help screen: the frequent questions of "helpData.plist", the app's and the reader's
// versions, and the ways to reach the service (a call to the hotline, the feedback form).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TableViewController.h"

namespace pos {

class HelpTableViewController : public platform::TableViewController {
public:
    static constexpr const char* kScene = "HelpTableViewController";
    static constexpr const char* kHelpData = "helpData.plist";
    static constexpr const char* kNotRead = "暂未获取";
    struct Entry {
        std::string question;
        std::string answer;
    };

    HelpTableViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::string className() const override { return "HelpTableViewController"; }

    int numberOfSections(platform::TableView&) override { return 3; }
    int numberOfRows(platform::TableView&, int section) override;
    std::string titleForHeader(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;

    // Calls the service hotline: the platform opens "tel:" and the number.
    void callAction();
    const std::vector<Entry>& array() const { return array_; }
    // The entries of the help data file; none when it is missing or not a list of questions.
    static std::vector<Entry> readHelpData();

private:
    void push(const std::string& scene, const std::function<void(platform::ViewController&)>& prepare = nullptr);
    std::vector<Entry> array_;
};

}  // namespace pos
