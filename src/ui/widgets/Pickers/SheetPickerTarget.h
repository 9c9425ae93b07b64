#pragma once
// The receiver of a sheet picker's target-action reports: an object that answers actions by
// name, and the origin a picker was opened from.
#include <any>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/View.h"

namespace pos {

// A bar item, a view, or nothing.
using SheetPickerOrigin =
    std::variant<std::monostate, std::shared_ptr<platform::BarButtonItem>, std::shared_ptr<platform::View>>;

class SheetPickerTarget {
public:
    virtual ~SheetPickerTarget() = default;
    // The name written in the log when the target does not answer an action.
    virtual std::string className() const { return "SheetPickerTarget"; }
    virtual bool respondsToAction(const std::string& action) const = 0;
    virtual void performAction(const std::string& action, const std::vector<std::any>& arguments) = 0;
};

}  // namespace pos
