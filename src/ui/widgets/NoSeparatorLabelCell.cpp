/*
 * Passes an added subview to the base class, logs its class name, then removes it at once unless
 * it is the content view.
 */
#include "ui/widgets/NoSeparatorLabelCell.h"

namespace pos {

using namespace platform;

Logger& NoSeparatorLabelCell::log() {
    static Logger logger("NoSeparatorLabelCell", false);
    return logger;
}

void NoSeparatorLabelCell::didAddSubview(View* subview) {
    TableViewCell::didAddSubview(subview);
    if (!subview) return;
    log().log("class name:%s", subview->className().c_str());
    if (subview != contentView().get()) subview->removeFromSuperview();
}

}  // namespace pos
