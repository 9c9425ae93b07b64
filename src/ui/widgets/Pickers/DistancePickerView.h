#pragma once
// A picker view that can carry fixed labels over its columns (a unit beside its digits),
// placed above the selection band when the view enters a window.
#include <map>
#include <optional>
#include <string>

#include "platform/ui/PickerView.h"

namespace pos {

class DistancePickerView : public platform::PickerView {
public:
    static constexpr double kLabelFontSize = 20;
    static constexpr double kLabelFadeDuration = 0.75;

    explicit DistancePickerView(const platform::Rect& frame);

    // The label text of a column and the longest text it must fit (the text itself when none).
    void addLabel(const std::string& text, int component, const std::optional<std::string>& longestString);
    // Fades the column's label to a new text.
    void updateLabel(const std::string& text, int component);
    void didMoveToWindow() override;

    const std::map<int, std::string>& labels() const { return labels_; }
    std::string longestString(int component) const;

    std::string className() const override { return "DistancePickerView"; }

private:
    std::map<int, std::string> labels_;
    std::map<int, std::string> longest_;
};

}  // namespace pos
