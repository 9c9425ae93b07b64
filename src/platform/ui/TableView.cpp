/*
 * Shows rows, headers and footers from cached geometry and keeps cells only for rows near the
 * visible bounds. computeGeometry asks the data source and delegate for counts, titles and
 * heights, and runs lazily wherever geometryValid_ is found false. layoutSubviews then recycles
 * cells that scrolled away, moves the remaining ones and requests the missing ones. After the data
 * changes, reloadData must be called, since the cached counts and heights are otherwise reused. A
 * tap enters through touchesEnded and consults the delegate before the selection changes.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextLayout.h"

namespace platform {

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    alwaysBounceVertical = true;
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::rgb255(239, 239, 244) : Color::whiteColor());
    // Grouped sections get this spacing even without titles.
    if (style == TableViewStyle::Grouped) sectionHeaderHeight = sectionFooterHeight = 10;
}

// Null removes the current header. The view's height pushes all the sections down, so the geometry
// has to be computed again; layoutSubviews sets its place and width.
void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    geometryValid_ = false;
    setNeedsLayout();
}

void TableView::registerCell(const std::string& identifier, std::function<std::shared_ptr<TableViewCell>()> factory) {
    factories_[identifier] = std::move(factory);
}

// Takes the cell pooled last, or builds one with the registered factory. Only a pooled cell gets
// prepareForReuse, and an identifier with neither a pooled cell nor a factory gives null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto& pool = reuse_[identifier];
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    return it != factories_.end() ? it->second() : nullptr;
}

size_t TableView::reusePoolSize() const {
    size_t n = 0;
    for (auto& [id, pool] : reuse_) n += pool.size();
    return n;
}

// Deselected here so that the next row to use the cell does not start out highlighted. A cell
// without an identifier is not pooled, and the table simply lets go of it.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    cell->setSelected(false);
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
}

int TableView::numberOfSections() {
    if (!geometryValid_) computeGeometry();
    return static_cast<int>(sections_.size());
}

// Answers from the cached geometry. A section out of range counts as empty, which reloadData
// relies on when the selected section has disappeared.
int TableView::numberOfRows(int section) {
    if (!geometryValid_) computeGeometry();
    return section >= 0 && section < static_cast<int>(sections_.size()) ? static_cast<int>(sections_[section].rowTops.size()) : 0;
}

namespace {
// The fonts of the section titles the table draws itself, and the least height that shows
// one of them whole.
Font headerTitleFont() { return Font::boldSystemFont(15); }
Font footerTitleFont() { return Font::systemFont(13); }
double heightToShow(const std::string& title, const Font& font) {
    return std::ceil(TextLayout::sizeOfLine(title, font).height) + 4;
}
}  // namespace

// Walks down the table with a running y, giving each header, row and footer its top and height in
// content coordinates. From y = 0, a 20-point header and two 44-point rows give row tops 20 and 64
// and a footer top of 108.
void TableView::computeGeometry() {
    sections_.clear();
    // Set before the data source is asked, because its answers may query this table again and
    // would otherwise start the computation over without end. Such a query sees only the sections
    // finished so far.
    geometryValid_ = true;
    double y = headerView_ ? headerView_->frame().height() : 0;
    if (!dataSource) return setContentSize({bounds().width(), y});
    int count = dataSource->numberOfSections(*this);
    for (int s = 0; s < count; ++s) {
        SectionGeometry g;
        g.headerTitle = dataSource->titleForHeader(*this, s);
        g.footerTitle = dataSource->titleForFooter(*this, s);
        // A negative height means the delegate leaves the choice to the table. Zero or more is
        // taken as it is, so zero hides the header even when there is a title.
        double hh = delegate_ ? delegate_->heightForHeader(*this, s) : -1;
        bool hasHeader = !g.headerTitle.empty() || (delegate_ && delegate_->viewForHeader(*this, s) != nullptr);
        g.headerHeight = hh >= 0 ? hh : (hasHeader || style_ == TableViewStyle::Grouped ? sectionHeaderHeight : 0);
        // A title the table draws itself always fits its header (a grouped table's 10 points
        // would cut it in half).
        if (hh < 0 && !g.headerTitle.empty())
            g.headerHeight = std::max(g.headerHeight, heightToShow(g.headerTitle, headerTitleFont()));
        g.headerTop = y;
        y += g.headerHeight;
        int rows = dataSource->numberOfRows(*this, s);
        for (int r = 0; r < rows; ++r) {
            double h = delegate_ ? delegate_->heightForRow(*this, {s, r}) : -1;
            if (h < 0) h = rowHeight;
            // Tops are stored in ascending order, which the binary searches in
            // indexPathForRowAtPoint and layoutSubviews depend on.
            g.rowTops.push_back(y);
            g.rowHeights.push_back(h);
            y += h;
        }
        double fh = delegate_ ? delegate_->heightForFooter(*this, s) : -1;
        g.footerHeight = fh >= 0 ? fh : (!g.footerTitle.empty() || style_ == TableViewStyle::Grouped ? sectionFooterHeight : 0);
        if (fh < 0 && !g.footerTitle.empty())
            g.footerHeight = std::max(g.footerHeight, heightToShow(g.footerTitle, footerTitleFont()));
        g.footerTop = y;
        y += g.footerHeight;
        sections_.push_back(std::move(g));
    }
    // Placed here because its position is known only once the sections have been added up.
    if (footerView_) {
        Rect f = footerView_->frame();
        footerView_->setFrame(Rect(0, y, bounds().width(), f.height()));
        y += f.height();
    }
    setContentSize({bounds().width(), y});
}

// The rect is in content coordinates. An index path out of range gives the null rect, which
// scrollToRow takes as nothing to do.
Rect TableView::rectForRow(IndexPath ip) {
    if (!geometryValid_) computeGeometry();
    if (ip.section < 0 || ip.section >= static_cast<int>(sections_.size())) return Rect::null();
    auto& g = sections_[ip.section];
    if (ip.row < 0 || ip.row >= static_cast<int>(g.rowTops.size())) return Rect::null();
    return Rect(0, g.rowTops[ip.row], bounds().width(), g.rowHeights[ip.row]);
}

Rect TableView::rectForHeader(int section) {
    if (!geometryValid_) computeGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return Rect::null();
    return Rect(0, sections_[section].headerTop, bounds().width(), sections_[section].headerHeight);
}

Rect TableView::rectForFooter(int section) {
    if (!geometryValid_) computeGeometry();
    if (section < 0 || section >= static_cast<int>(sections_.size())) return Rect::null();
    return Rect(0, sections_[section].footerTop, bounds().width(), sections_[section].footerHeight);
}

// Lays out first, so a header that has just come into view is found. A section whose header has
// not been shown gives null.
std::shared_ptr<View> TableView::headerViewForSection(int section) {
    layoutIfNeeded();
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::footerViewForSection(int section) {
    layoutIfNeeded();
    auto it = footerViews_.find(section);
    return it == footerViews_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
    if (!geometryValid_) computeGeometry();
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        auto& g = sections_[s];
        // Finds the first row that starts below the point, so the row before it is the candidate.
        // With tops 20 and 64 and heights of 44, y = 70 gives row 1, while y = 110 lies past its
        // end at 108 and the search goes on to the next section. The x coordinate plays no part.
        auto it = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), p.y);
        if (it == g.rowTops.begin()) continue;
        int r = static_cast<int>(it - g.rowTops.begin()) - 1;
        if (p.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{s, r};
    }
    return std::nullopt;
}

// Finds only cells now in use for a row; a pooled cell has no index path.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

// Gives null for a row that has no cell on screen.
std::shared_ptr<TableViewCell> TableView::cellForRow(IndexPath ip) {
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

void TableView::reloadData() {
    // The cells go to the pool first, so the layout at the end can use them again.
    for (auto& [ip, c] : visible_) enqueue(c);
    visible_.clear();
    for (auto& [s, v] : headerViews_) v->removeFromSuperview();
    for (auto& [s, v] : footerViews_) v->removeFromSuperview();
    headerViews_.clear();
    footerViews_.clear();
    geometryValid_ = false;
    // numberOfRows computes the new geometry here, the flag having just been cleared. The
    // selection stays by position if its row still exists: with row 4 selected and 4 rows left, it
    // is dropped.
    if (selected_ && numberOfRows(selected_->section) <= selected_->row) selected_.reset();
    setNeedsLayout();
    layoutIfNeeded();
}

// This and the next three reload the whole table and ignore the index paths and the animation. The
// data source must already hold the new data when they are called.
void TableView::reloadRows(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
void TableView::insertRows(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
void TableView::deleteRows(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }
void TableView::reloadSections(const std::vector<int>&, TableViewRowAnimation) { reloadData(); }

namespace {

// A section's title as the table draws it when the delegate gives no view: the text inset
// from both sides, as the phone's plain tables show it.
constexpr double kSectionTitleInset = 15;

// In a 320-point table the label starts at 15 and is 290 wide; below 30 points its width stops at
// 0 instead of turning negative.
std::shared_ptr<View> titledSectionView(const std::string& title, const Font& font, const Color& color,
                                        const Rect& frame) {
    auto view = std::make_shared<View>(frame);
    auto label = std::make_shared<Label>(
        Rect(kSectionTitleInset, 0, std::max(0.0, frame.width() - 2 * kSectionTitleInset), frame.height()));
    label->setText(title);
    label->setFont(font);
    label->setTextColor(color);
    view->addSubview(label);
    return view;
}

}  // namespace

// Creates the visible headers and footers that have no view yet; layoutSubviews has already placed
// the existing ones. The delegate's view comes before the table's own title. Once made, a view
// stays when scrolled away, until a reload or until its section is gone.
void TableView::layoutHeaders(const Rect& visible) {
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        auto& g = sections_[s];
        Rect header(0, g.headerTop, bounds().width(), g.headerHeight);
        if (g.headerHeight > 0 && header.intersects(visible) && !headerViews_.count(s)) {
            auto v = delegate_ ? delegate_->viewForHeader(*this, s) : nullptr;
            if (!v && !g.headerTitle.empty()) {
                v = titledSectionView(g.headerTitle, headerTitleFont(), Color::blackColor(), header);
                v->setBackgroundColor(Color::white(0.94));
            }
            if (v) {
                v->setFrame(header);
                addSubview(v);
                headerViews_[s] = v;
            }
        }
        Rect footer(0, g.footerTop, bounds().width(), g.footerHeight);
        if (g.footerHeight > 0 && footer.intersects(visible) && !footerViews_.count(s)) {
            auto v = delegate_ ? delegate_->viewForFooter(*this, s) : nullptr;
            if (!v && !g.footerTitle.empty())
                v = titledSectionView(g.footerTitle, footerTitleFont(), Color::grayColor(), footer);
            if (v) {
                v->setFrame(footer);
                addSubview(v);
                footerViews_[s] = v;
            }
        }
    }
}

// Recycling comes before filling, so a cell that leaves at one edge can serve a row that appears
// at the other in the same pass.
void TableView::layoutSubviews() {
    if (!geometryValid_) computeGeometry();
    if (headerView_) {
        Rect f = headerView_->frame();
        headerView_->setFrame(Rect(0, 0, bounds().width(), f.height()));
    }
    Rect visible = bounds();
    // Cells that left the visible rect go back to the reuse pool; the others take their rows'
    // places again, which move when a table header comes or goes or the width changes.
    for (auto it = visible_.begin(); it != visible_.end();) {
        Rect rect = rectForRow(it->first);
        if (!rect.intersects(visible)) {
            enqueue(it->second);
            it = visible_.erase(it);
        } else {
            if (it->second->frame() != rect) it->second->setFrame(rect);
            ++it;
        }
    }
    auto place = [&](std::map<int, std::shared_ptr<View>>& views, bool header) {
        for (auto it = views.begin(); it != views.end();) {
            // Sections can become fewer without reloadData, since a new table header also makes
            // the geometry be computed afresh from the data source.
            if (it->first >= static_cast<int>(sections_.size())) {
                it->second->removeFromSuperview();
                it = views.erase(it);
                continue;
            }
            auto& g = sections_[it->first];
            Rect rect = header ? Rect(0, g.headerTop, bounds().width(), g.headerHeight)
                               : Rect(0, g.footerTop, bounds().width(), g.footerHeight);
            if (it->second->frame() != rect) it->second->setFrame(rect);
            ++it;
        }
    };
    place(headerViews_, true);
    place(footerViews_, false);
    layoutHeaders(visible);
    if (!dataSource) return;
    for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
        auto& g = sections_[s];
        // Starts at the last row whose top is at or above the visible top. With tops 0, 44 and 88
        // and the visible top at 50, that is row 1. The max covers a section that begins lower
        // down, where the search gives -1.
        auto first = std::upper_bound(g.rowTops.begin(), g.rowTops.end(), visible.minY());
        int r = std::max(0, static_cast<int>(first - g.rowTops.begin()) - 1);
        for (; r < static_cast<int>(g.rowTops.size()) && g.rowTops[r] < visible.maxY(); ++r) {
            IndexPath ip{s, r};
            Rect rect(0, g.rowTops[r], bounds().width(), g.rowHeights[r]);
            if (!rect.intersects(visible) || visible_.count(ip)) continue;
            auto cell = dataSource->cellForRow(*this, ip);
            // The row stays blank, and the data source is asked again at the next layout.
            if (!cell) continue;
            cell->setFrame(rect);
            // Set before willDisplayCell, so the delegate sees the final selection and can still
            // adjust the cell.
            cell->setSelected(selected_ && *selected_ == ip);
            if (delegate_) delegate_->willDisplayCell(*this, *cell, ip);
            // Index 0 puts the cell beneath the headers and other subviews.
            insertSubview(cell, 0);
            visible_[ip] = cell;
        }
    }
}

// Changes the selection without telling the delegate; userSelectRow does that part. A row that is
// off screen is still recorded, and its cell is marked when layout brings it in. No index path
// clears the selection.
void TableView::selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
    if (selected_) {
        if (auto c = visible_.find(*selected_); c != visible_.end()) c->second->setSelected(false, animated);
    }
    selected_ = ip;
    if (!ip) return;
    if (auto c = visible_.find(*ip); c != visible_.end()) c->second->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRow(*ip, position, animated);
}

void TableView::deselectRow(IndexPath ip, bool animated) {
    if (selected_ && *selected_ == ip) selected_.reset();
    // The cell is unmarked even when this row is not the recorded selection.
    if (auto c = visible_.find(ip); c != visible_.end()) c->second->setSelected(false, animated);
}

// Top, Middle and Bottom line the row up with that part of the view, and None moves no farther
// than needed. In a 400-point view, a row from 440 to 484 gives offset 440 for Top and 84 for
// Bottom.
void TableView::scrollToRow(IndexPath ip, TableViewScrollPosition position, bool animated) {
    Rect r = rectForRow(ip);
    if (r.isNull()) return;
    Point o = contentOffset();
    double h = bounds().height();
    switch (position) {
    case TableViewScrollPosition::Top: o.y = r.minY(); break;
    case TableViewScrollPosition::Middle: o.y = r.midY() - h / 2; break;
    case TableViewScrollPosition::Bottom: o.y = r.maxY() - h; break;
    case TableViewScrollPosition::None: return scrollRectToVisible(r, animated);
    }
    // Rows near the end cannot reach the top: with 1000 points of content, no insets and a
    // 400-point view, the offset stops at 600.
    o.y = std::clamp(o.y, minimumOffset().y, maximumOffset().y);
    setContentOffset(o, animated);
}

void TableView::userSelectRow(IndexPath ip) {
    if (!allowsSelection) return;
    // Holds the table until the method returns, as a delegate callback may drop the last other
    // reference to it.
    auto keep = shared();
    std::optional<IndexPath> target = ip;
    // The delegate may redirect the tap to another row, or refuse it by returning no index path.
    if (delegate_) target = delegate_->willSelectRow(*this, ip);
    if (!target) return;
    // Tapping the selected row again skips the deselection, but didSelectRow is still called.
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRow resets selected_ before the delegate is told.
        auto old = *selected_;
        deselectRow(old, false);
        if (delegate_) delegate_->didDeselectRow(*this, old);
    }
    selectRow(target, false);
    if (delegate_) delegate_->didSelectRow(*this, *target);
}

// The end of a drag does not count as a tap. Only the first touch is used, and the event is not
// passed on along the responder chain.
void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty() || isDragging()) return;
    if (auto ip = indexPathForRowAtPoint(touches.front()->locationInView(this))) userSelectRow(*ip);
}

}  // namespace platform
