#pragma once
// A view whose bounds origin (the content offset) moves over a larger content size, dragged
// by its own pan gesture, with the delegate told of scrolling and dragging.
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace platform {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
public:
    explicit ScrollView(const Rect& frame = Rect());

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size s) { contentSize_ = s; setNeedsLayout(); }
    EdgeInsets contentInset;
    bool scrollEnabled = true;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool pagingEnabled = false;
    bool showsVerticalScrollIndicator = true;
    bool showsHorizontalScrollIndicator = true;
    bool scrollsToTop = true;
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return false; }
    ScrollViewDelegate* scrollDelegate = nullptr;  // not owned
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
    // Offsets that show the content's edges (with the insets).
    Point minimumOffset() const;
    Point maximumOffset() const;
    void scrollRectToVisible(const Rect& rect, bool animated);

    std::string className() const override { return "ScrollView"; }

protected:
    virtual void didChangeOffset() {}

private:
    void handlePan(PanGestureRecognizer& pan);
    Size contentSize_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    Point panStartOffset_;
    bool dragging_ = false;
};

}  // namespace platform
