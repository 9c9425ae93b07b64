/*
 * Lays out the question above its answer, filling both views once from the stored texts as the
 * view loads.
 */
#include "app/AnswerViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

namespace pos {

void AnswerViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    setTitle("热点问题");
    view()->setBackgroundColor(platform::Color::whiteColor());
    // Both texts keep a margin of 15 on each side: a width of 320 leaves 290.
    const double width = view()->bounds().width();
    questionLabel_ = std::make_shared<platform::Label>(platform::Rect(15, 74, width - 30, 50));
    // Zero lifts the line limit, so a long question wraps.
    questionLabel_->setNumberOfLines(0);
    questionLabel_->setText(question_);
    view()->addSubview(questionLabel_);
    answerTextView_ = std::make_shared<platform::TextView>(platform::Rect(15, 130, width - 30, 300));
    answerTextView_->editable = false;
    answerTextView_->setText(answer_);
    view()->addSubview(answerTextView_);
}

}  // namespace pos
