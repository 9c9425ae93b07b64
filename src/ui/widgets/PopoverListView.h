#pragma once
// A small modal list: a titled, rounded panel holding a table, centred in the key window over
// a dimming overlay; rows come from a data source and the choice goes to a delegate.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace pos {

class PopoverListView;

class PopoverListViewDataSource {
public:
    virtual ~PopoverListViewDataSource() = default;
    virtual std::shared_ptr<platform::TableViewCell> popoverListViewCellForIndexPath(PopoverListView& listView,
                                                                                     platform::IndexPath indexPath) = 0;
    virtual int popoverListViewNumberOfRowsInSection(PopoverListView& listView, int section) = 0;
};

class PopoverListViewDelegate {
public:
    virtual ~PopoverListViewDelegate() = default;
    virtual void popoverListViewDidSelectIndexPath(PopoverListView&, platform::IndexPath) {}
    virtual void popoverListViewCancel(PopoverListView&) {}
    // No answer (the default) leaves the row at height 0.
    virtual std::optional<double> popoverListViewHeightForRowAtIndexPath(PopoverListView&, platform::IndexPath) {
        return std::nullopt;
    }
};

class PopoverListView : public platform::View,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate {
public:
    static constexpr double kTitleHeight = 32;
    static constexpr double kFadeDuration = 0.35;
    static constexpr double kFadeScale = 1.3;

    // The panel with its title, table and overlay (the overlay's tap needs a shared owner).
    static std::shared_ptr<PopoverListView> initWithFrame(const platform::Rect& frame);
    explicit PopoverListView(const platform::Rect& frame);
    ~PopoverListView() override;

    void setTitle(const std::string& title);
    // Overlay, then panel, into the key window; the panel is centred and fades in.
    void show();
    // Fades out and leaves the window; from this call on it takes no touch but covers the
    // screen until it is gone.
    void dismiss();

    const std::shared_ptr<platform::TableView>& listView() const { return listView_; }
    const std::shared_ptr<platform::Label>& titleView() const { return titleView_; }
    const std::shared_ptr<platform::Control>& overlayView() const { return overlayView_; }
    PopoverListViewDataSource* datasource = nullptr;  // not owned
    PopoverListViewDelegate* delegate = nullptr;      // not owned

    // Table answers.
    int numberOfRows(platform::TableView&, int section) override;
    std::shared_ptr<platform::TableViewCell> cellForRow(platform::TableView&, platform::IndexPath indexPath) override;
    double heightForRow(platform::TableView&, platform::IndexPath indexPath) override;
    void didSelectRow(platform::TableView&, platform::IndexPath indexPath) override;

    // A touch that ends on the panel outside the table cancels.
    void touchesEnded(const platform::TouchSet& touches, const platform::Event& event) override;
    std::string className() const override { return "PopoverListView"; }

    static platform::Logger& log();

private:
    void defalutInit();
    void fadeIn();
    void fadeOut();

    std::shared_ptr<platform::Label> titleView_;
    std::shared_ptr<platform::TableView> listView_;
    std::shared_ptr<platform::Control> overlayView_;
};

}  // namespace pos
