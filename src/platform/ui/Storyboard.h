#pragma once
// Storyboards by name: a registry from storyboard name and scene identifier to a factory
// that builds the scene's controller, and the segues that leave each scene.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/StoryboardSegue.h"

namespace platform {

class ViewController;

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    using SceneFactory = std::function<std::shared_ptr<ViewController>()>;
    using SegueFactory = std::function<std::shared_ptr<StoryboardSegue>(
        const std::string& identifier, std::shared_ptr<ViewController> source, std::shared_ptr<ViewController> destination)>;

    static void registerScene(const std::string& storyboard, const std::string& scene, SceneFactory factory,
                              bool initial = false);
    // A segue from a scene (an empty source scene: from any scene of the storyboard).
    static void registerSegue(const std::string& storyboard, const std::string& sourceScene, const std::string& segue,
                              const std::string& destinationScene, SegueKind kind = SegueKind::Push,
                              SegueFactory custom = nullptr);
    static void registerUnwindSegue(const std::string& storyboard, const std::string& sourceScene,
                                    const std::string& segue, const std::string& action);
    static void clearRegistry();

    // Null when no scene of that storyboard is registered.
    static std::shared_ptr<Storyboard> named(const std::string& name);

    const std::string& name() const { return name_; }
    // Null for an unknown scene.
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);
    std::shared_ptr<ViewController> instantiateInitialViewController();
    // Runs a segue of the source's scene: builds the destination, lets the source prepare,
    // and performs it. False when the scene has no such segue.
    bool performSegue(ViewController& source, const std::string& identifier, std::any sender);

    explicit Storyboard(std::string name) : name_(std::move(name)) {}

private:
    bool performUnwind(ViewController& source, const std::string& identifier, const std::string& action, std::any sender);
    std::string name_;
};

}  // namespace platform
