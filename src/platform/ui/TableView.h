/*
 * Declares a table that pulls its content from two objects it does not own: a data source for
 * counts, cells and titles, and a delegate for heights, header and footer views and selection
 * answers. Both are raw pointers, so each has to outlive its use by the table or be set back to
 * null. Section geometry is kept in sections_ beside a validity flag, cells on screen are held by
 * index path, and spare cells by reuse identifier. A change of scroll offset runs the layout at
 * once, so the cells follow the scrolling. Ending a batch of updates goes through reloadData().
 */
#pragma once
// A scrolling list of sections of rows. Cells come from the data source and are reused by
// identifier; only the rows inside the visible bounds have cells.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace platform {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    // The defaulted comparison goes by section and then by row, in the order the fields are
    // declared, so {0, 5} comes before {1, 0}. The visible_ map is sorted by it, and swapping the
    // two fields would change that order.
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };
// Automatic is set to 100, apart from the run of 0 to 6 before it, so the values must not be used
// as indexes into a contiguous array.
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewScrollPosition { None = 0, Top, Middle, Bottom };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    // With one section by default, a data source for a flat list has to supply only the row count
    // and the cells.
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath indexPath) = 0;
    virtual std::string titleForHeader(TableView&, int /*section*/) { return ""; }
    virtual std::string titleForFooter(TableView&, int /*section*/) { return ""; }
};

// Deriving from ScrollViewDelegate lets one object answer both the table and its scrolling base.
// Every method added here has a default, so an implementer overrides just those it needs.
class TableViewDelegate : public ScrollViewDelegate {
public:
    // A negative answer uses the table's own height.
    virtual double heightForRow(TableView&, IndexPath) { return -1; }
    virtual double heightForHeader(TableView&, int) { return -1; }
    virtual double heightForFooter(TableView&, int) { return -1; }
    virtual std::shared_ptr<View> viewForHeader(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    // The optional result lets an override answer with a different row or with no row; the default
    // hands back the row it was given.
    virtual std::optional<IndexPath> willSelectRow(TableView&, IndexPath indexPath) { return indexPath; }
    virtual void didSelectRow(TableView&, IndexPath) {}
    virtual void didDeselectRow(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource = nullptr;  // not owned
    TableViewDelegate* delegate() const { return delegate_; }
    // The pointer is stored twice, typed for the table's own calls and as the base's
    // scrollDelegate. Setting scrollDelegate alone would leave the two pointing at different
    // objects; passing null here clears both.
    void setDelegate(TableViewDelegate* d) { delegate_ = d; scrollDelegate = d; }

    // The delegate's default of -1 selects this height. Zero is not negative, so it remains usable
    // as a real row height.
    double rowHeight = 44;
    double sectionHeaderHeight = 22;
    double sectionFooterHeight = 22;
    TableViewCellSeparatorStyle separatorStyle = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor = Color::white(0.8);
    bool allowsSelection = true;
    std::shared_ptr<View> tableHeaderView() const { return headerView_; }
    void setTableHeaderView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableFooterView() const { return footerView_; }
    void setTableFooterView(std::shared_ptr<View> v);

    void registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory);
    // A cell waiting for reuse under the identifier (or a new one of a registered kind).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

    void reloadData();
    void reloadRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void insertRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void deleteRows(const std::vector<IndexPath>& rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation = TableViewRowAnimation::None);
    // Nothing is recorded when a batch opens. The closing call reloads the whole table, so the
    // data source must already hold its final state when endUpdates() runs.
    void beginUpdates() {}
    void endUpdates() { reloadData(); }

    int numberOfSections();
    int numberOfRows(int section);
    Rect rectForRow(IndexPath indexPath);
    Rect rectForHeader(int section);
    Rect rectForFooter(int section);
    // The view shown for a section's header or footer (the delegate's or the title label);
    // null while the section is off screen or has none.
    std::shared_ptr<View> headerViewForSection(int section);
    std::shared_ptr<View> footerViewForSection(int section);
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // The cell of a visible row (null when the row is not on screen).
    std::shared_ptr<TableViewCell> cellForRow(IndexPath indexPath);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position = TableViewScrollPosition::None);
    void deselectRow(IndexPath indexPath, bool animated);
    void scrollToRow(IndexPath indexPath, TableViewScrollPosition position, bool animated);
    // Selection as a tap does it: willSelect, select, didSelect.
    void userSelectRow(IndexPath indexPath);
    size_t reusePoolSize() const;

    void layoutSubviews() override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    // The three empty overrides keep the scroll view's own handlers from running for these phases,
    // so in this class a touch is acted on in touchesEnded().
    void touchesBegan(const TouchSet&, const Event&) override {}
    void touchesMoved(const TouchSet&, const Event&) override {}
    void touchesCancelled(const TouchSet&, const Event&) override {}
    std::string className() const override { return "TableView"; }

protected:
    // The mark comes first because layoutIfNeeded() acts on pending layout. Doing both here, and
    // not waiting for a later pass, lets the cells catch up before the offset change is over.
    void didChangeOffset() override { setNeedsLayout(); layoutIfNeeded(); }

private:
    // Positions and titles of one section. rowTops and rowHeights are parallel, so row 3 is
    // described by element 3 of both and they must stay the same length.
    struct SectionGeometry {
        double headerTop = 0, headerHeight = 0;
        std::vector<double> rowTops, rowHeights;
        double footerTop = 0, footerHeight = 0;
        std::string headerTitle, footerTitle;
    };
    void computeGeometry();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void layoutHeaders(const Rect& visible);

    TableViewStyle style_;
    TableViewDelegate* delegate_ = nullptr;
    std::shared_ptr<View> headerView_, footerView_;
    std::vector<SectionGeometry> sections_;
    // Starts false, so empty sections_ are not mistaken for computed geometry.
    bool geometryValid_ = false;
    // Holding the cells by shared pointer keeps them alive while shown, and iteration runs in
    // index path order.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    // Spare cells, grouped by reuse identifier so that a request gets a cell of the kind it asked
    // for.
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::map<std::string, std::function<std::shared_ptr<TableViewCell>()>> factories_;
    // Keyed by section number.
    std::map<int, std::shared_ptr<View>> headerViews_, footerViews_;
    // The selection is a position and not a cell, so it does not depend on the row having a cell
    // at the moment.
    std::optional<IndexPath> selected_;
};

}  // namespace platform
