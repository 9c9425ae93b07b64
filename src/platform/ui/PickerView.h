#pragma once
// A set of spinning wheels (components) of rows; the selected row of each sits in the
// middle band. Rows come from the delegate as titles or views; only the rows around the
// selection have views.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace platform {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView&) = 0;
    virtual int numberOfRows(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, int /*row*/, int /*component*/) { return ""; }
    // A view for the row (the reusable view may be recycled); null to show the title.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int /*row*/, int /*component*/, std::shared_ptr<View> /*reusing*/) {
        return nullptr;
    }
    virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
    // A negative answer divides the width evenly / uses the default row height.
    virtual double widthForComponent(PickerView&, int) { return -1; }
    virtual double rowHeightForComponent(PickerView&, int) { return -1; }
};

class PickerView : public View {
public:
    static constexpr double defaultHeight = 216;
    static constexpr int visibleRowsAround = 2;
    explicit PickerView(const Rect& frame = Rect(0, 0, 320, defaultHeight));

    PickerViewDataSource* dataSource = nullptr;  // not owned
    PickerViewDelegate* delegate = nullptr;      // not owned
    bool showsSelectionIndicator = true;

    int numberOfComponents();
    int numberOfRows(int component);
    // Moves the wheel; the delegate hears nothing (as when code selects).
    void selectRow(int row, int component, bool animated = false);
    // -1 when the component has no rows.
    int selectedRow(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    Size rowSize(int component);
    // The view shown for a row, null when the row is not near the selection.
    std::shared_ptr<View> viewForRow(int row, int component) const;
    // A person turning the wheel to the row: the wheel moves and the delegate is told.
    void spinToRow(int row, int component);

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    std::string className() const override { return "PickerView"; }

private:
    struct Wheel {
        int rows = 0;
        int selected = 0;
        std::vector<std::pair<int, std::shared_ptr<View>>> shown;
    };
    double componentWidth(int component);
    double rowHeight(int component);
    Rect componentRect(int component);
    void rebuild(int component);
    void handleTap(Point p);
    void handlePan(PanGestureRecognizer& pan);

    std::vector<Wheel> wheels_;
    bool loaded_ = false;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> tap_;
    int panComponent_ = -1;
    int panStartRow_ = 0;
};

}  // namespace platform
