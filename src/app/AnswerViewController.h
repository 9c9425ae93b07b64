/*
 * Keeps the two texts as strings until viewDidLoad creates the views that show them, so the opener
 * sets both before the view loads.
 */
#pragma once
// One frequent question with its answer.
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform {
class Label;
class TextView;
}  // namespace platform

namespace pos {

class AnswerViewController : public platform::ViewController {
public:
    static constexpr const char* kScene = "AnswerViewController";

    // Stores the text only: a question set after loading does not reach the label, and the same
    // holds for the answer.
    void setQuestion(std::string question) { question_ = std::move(question); }
    void setAnswer(std::string answer) { answer_ = std::move(answer); }
    void viewDidLoad() override;
    std::string className() const override { return "AnswerViewController"; }

    // Null until viewDidLoad has run, as is the answer's view.
    const std::shared_ptr<platform::Label>& questionLabel() const { return questionLabel_; }
    const std::shared_ptr<platform::TextView>& answerTextView() const { return answerTextView_; }

private:
    std::string question_;
    std::string answer_;
    std::shared_ptr<platform::Label> questionLabel_;
    std::shared_ptr<platform::TextView> answerTextView_;
};

}  // namespace pos
