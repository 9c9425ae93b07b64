/*
 * Builds a box holding a picture and a message line, and shows or hides the whole view by queueing
 * blocks on the main queue. The blocks hold the view weakly, so a queued call neither keeps it
 * alive nor touches it once it is gone.
 */
#include "ui/widgets/MessageView.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "ui/widgets/ScreenSize.h"

namespace pos {

using namespace platform;

MessageView::MessageView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::rgb255(245, 245, 245));
    const double boxHeight = ScreenSize::isFourInch() ? kBoxHeightTall : kBoxHeight;
    // The sizes are fixed and do not follow the frame: 290 points plus 15 on the left suit a width
    // of 320.
    messageBox = std::make_shared<View>(Rect(15, 30, 290, boxHeight));
    messageBox->layer()->cornerRadius = 6;
    messageBox->setBackgroundColor(Color::whiteColor());
    messageBox->layer()->borderColor = Color::rgb255(234, 234, 234);
    messageBox->layer()->borderWidth = 1;

    auto picture = std::make_shared<ImageView>(Image::named("connect_icon_waiting.png"));
    picture->setFrame(Rect(0, 0, 290, boxHeight - 100));
    picture->setContentMode(ContentMode::Center);

    // With a box of 430 the picture spans 0 to 330 and the label 250 to 280, so they overlap. The
    // label must be added after the picture to stay on top.
    messageLabel = std::make_shared<Label>(Rect(0, boxHeight - 180, 290, 30));
    messageLabel->setBackgroundColor(Color::clearColor());
    messageLabel->setTextAlignment(TextAlignment::Center);
    messageLabel->setFont(Font::named("Arial", 18));
    messageLabel->setText("");
    messageLabel->setTextColor(Color::white(0.2));

    addSubview(messageBox);
    messageBox->addSubview(picture);
    messageBox->addSubview(messageLabel);
}

void MessageView::showMessage(const std::string& message) {
    std::weak_ptr<View> weak = shared();
    // The message is captured by value because the block runs after this call may have returned.
    DispatchQueue::main()->async([weak, message] {
        auto self = std::static_pointer_cast<MessageView>(weak.lock());
        if (!self) return;
        self->setHidden(false);
        self->messageLabel->setText(message);
    });
}

void MessageView::hideMessage() {
    std::weak_ptr<View> weak = shared();
    DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) self->setHidden(true);
    });
}

}  // namespace pos
