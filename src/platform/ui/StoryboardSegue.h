#pragma once
// A transition between two scenes of a storyboard: push onto the source's navigation stack,
// modal presentation, replacement of the stack, a custom perform, or an unwind.
#include <memory>
#include <string>

namespace platform {

class ViewController;

enum class SegueKind { Push, Modal, Replace, Custom, Unwind };

class StoryboardSegue {
public:
    StoryboardSegue(std::string identifier, std::shared_ptr<ViewController> source,
                    std::shared_ptr<ViewController> destination, SegueKind kind = SegueKind::Push);
    virtual ~StoryboardSegue() = default;

    const std::string& identifier() const { return identifier_; }
    const std::shared_ptr<ViewController>& sourceViewController() const { return source_; }
    const std::shared_ptr<ViewController>& destinationViewController() const { return destination_; }
    SegueKind kind() const { return kind_; }

    // Push when the source is in a navigation stack (modal otherwise), present, or replace
    // the stack's top; subclasses perform custom transitions.
    virtual void perform();

private:
    std::string identifier_;
    std::shared_ptr<ViewController> source_;
    std::shared_ptr<ViewController> destination_;
    SegueKind kind_;
};

}  // namespace platform
