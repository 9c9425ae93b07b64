#pragma once
// A full-size waiting view: a white rounded box with the waiting picture and one line of
// message, shown and hidden from any thread (the work runs on the main queue, in call order).
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pos {

class MessageView : public platform::View {
public:
    static constexpr double kBoxHeightTall = 518;  // on the 4-inch phone
    static constexpr double kBoxHeight = 430;

    explicit MessageView(const platform::Rect& frame);

    void showMessage(const std::string& message);
    void hideMessage();

    std::shared_ptr<platform::View> messageBox;
    std::shared_ptr<platform::Label> messageLabel;

    std::string className() const override { return "MessageView"; }
};

}  // namespace pos
