/*
 * Puts a titled table panel and a separate dimming overlay into the key window and passes the
 * table's questions on to the list's own data source and delegate. Picking a row or ending a touch
 * on the title strip tells the delegate and then dismisses; a tap on the overlay dismisses
 * directly. dismiss() marks both views as leaving and fades the panel, and the end of that fade
 * takes both out of the window.
 */
#include "ui/widgets/PopoverListView.h"

#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace pos {

// Setup is a second step because defalutInit() calls shared(), which needs the view to be owned by
// a shared pointer already.
std::shared_ptr<PopoverListView> PopoverListView::initWithFrame(const Rect& frame) {
    auto view = std::make_shared<PopoverListView>(frame);
    view->defalutInit();
    return view;
}

PopoverListView::PopoverListView(const Rect& frame) : View(frame) {}

PopoverListView::~PopoverListView() {
    // The table exists only after defalutInit(). It holds raw pointers to this view and may be
    // kept by others through listView(), so they are cleared here.
    if (listView_) {
        listView_->dataSource = nullptr;
        listView_->setDelegate(nullptr);
    }
    log().write(" I am clean !");
}

Logger& PopoverListView::log() {
    static Logger logger("PopoverListView", false);
    return logger;
}

void PopoverListView::defalutInit() {
    layer()->borderColor = Color::lightGrayColor();
    layer()->borderWidth = 1.0;
    layer()->cornerRadius = 10.0;
    // Without clipping, the square corners of title and table would stick out over the rounded
    // border.
    setClipsToBounds(true);

    double width = bounds().width();
    titleView_ = std::make_shared<Label>(Rect(0, 0, width, kTitleHeight));
    titleView_->setFont(Font::systemFont(17));
    titleView_->setBackgroundColor(Color::rgb255(59, 89, 152));
    titleView_->setTextColor(Color::whiteColor());
    titleView_->setTextAlignment(TextAlignment::Center);
    titleView_->setLineBreakMode(LineBreakMode::TruncateTail);
    addSubview(titleView_);

    // The table fills the panel below the title: a panel 400 high leaves it 368, from y 32 on.
    listView_ = std::make_shared<TableView>(Rect(0, kTitleHeight, width, bounds().height() - kTitleHeight),
                                            TableViewStyle::Plain);
    listView_->dataSource = this;
    listView_->setDelegate(this);
    addSubview(listView_);

    overlayView_ = std::make_shared<Control>(Screen::main().bounds());
    overlayView_->setBackgroundColor(Color::rgb(0.16, 0.17, 0.21, 0.5));
    // Weak, because this view owns the overlay and the overlay owns the action: a strong pointer
    // would close a cycle and neither would be freed.
    std::weak_ptr<PopoverListView> weakSelf = std::static_pointer_cast<PopoverListView>(shared());
    overlayView_->addTarget(
        this,
        [weakSelf](Control&) {
            if (auto self = weakSelf.lock()) self->dismiss();
        },
        TouchUpInside);
}

void PopoverListView::setTitle(const std::string& title) { titleView_->setText(title); }

void PopoverListView::show() {
    auto window = Application::shared().keyWindow();
    // Without a key window nothing is shown and no one is told.
    if (!window) return;
    // The order matters: the overlay goes in first so that the panel lies above it and gets its
    // own touches.
    window->addSubview(overlayView_);
    window->addSubview(shared());
    setCenter(window->bounds().center());
    // A list shown again still carries the mark from its last dismissal; left set, it would make
    // dismiss() return at once.
    setLeaving(false);
    overlayView_->setLeaving(false);
    appearFor(kFadeDuration);
    overlayView_->appearFor(kFadeDuration);
    fadeIn();
}

// From the moment it is dismissed the list takes no touch, but its overlay and panel still
// cover the screen until their fade ends: a second tap of a double tap lands on nothing. A
// second dismissal while fading changes nothing.
void PopoverListView::dismiss() {
    if (isLeaving()) return;
    setLeaving(true);
    overlayView_->setLeaving(true);
    fadeOut();
}

void PopoverListView::fadeIn() {
    setTransform(AffineTransform::scale(kFadeScale, kFadeScale));
    setAlpha(0);
    auto self = shared();
    View::animate(kFadeDuration, [self] {
        self->setAlpha(1);
        self->setTransform(AffineTransform::identity());
    });
}

void PopoverListView::fadeOut() {
    // Held by both blocks, so the list outlives its fade even if its owner lets go of it
    // meanwhile.
    auto self = std::static_pointer_cast<PopoverListView>(shared());
    View::animate(
        kFadeDuration,
        [self] {
            self->setTransform(AffineTransform::scale(kFadeScale, kFadeScale));
            self->setAlpha(0);
        },
        [self](bool) {
            self->overlayView_->removeFromSuperview();
            self->removeFromSuperview();
        });
}

// The data source is a raw pointer: it must outlive the list or be set to null, which gives an
// empty table.
int PopoverListView::numberOfRows(TableView&, int section) {
    return datasource ? datasource->popoverListViewNumberOfRowsInSection(*this, section) : 0;
}

std::shared_ptr<TableViewCell> PopoverListView::cellForRow(TableView&, IndexPath indexPath) {
    return datasource ? datasource->popoverListViewCellForIndexPath(*this, indexPath) : nullptr;
}

double PopoverListView::heightForRow(TableView&, IndexPath indexPath) {
    if (!delegate) return 0;
    return delegate->popoverListViewHeightForRowAtIndexPath(*this, indexPath).value_or(0);
}

void PopoverListView::didSelectRow(TableView&, IndexPath indexPath) {
    // The delegate is told first, while the list is still in the window.
    if (delegate) delegate->popoverListViewDidSelectIndexPath(*this, indexPath);
    dismiss();
}

void PopoverListView::touchesEnded(const TouchSet& touches, const Event& event) {
    // The touch point and the table's frame are both in the panel's coordinates. With a title 32
    // high, a touch ending at y 20 cancels and one at y 100 inside the table does not. Only the
    // first touch counts.
    if (!touches.empty() && !listView_->frame().contains(touches.front()->locationInView(this))) {
        if (delegate) delegate->popoverListViewCancel(*this);
        dismiss();
    }
    View::touchesEnded(touches, event);
}

}  // namespace pos
