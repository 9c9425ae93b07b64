/*
 * Keeps one registry of scene factories and segues for the whole process, and builds controllers
 * and runs segues from it. A Storyboard object holds just its name and looks entries up on each
 * call, so later registrations reach existing objects too. Lookups copy what they need under the
 * mutex and release it before any factory or controller code runs, since that code may call back
 * into the registry and the mutex is not recursive.
 */
#include "platform/ui/Storyboard.h"

#include <map>
#include <mutex>

#include "platform/ui/NavigationController.h"

namespace platform {

namespace {

// An unwind entry uses only kind and unwindAction; the other kinds use destination and, if set,
// custom.
struct SegueEntry {
    std::string destination;
    SegueKind kind = SegueKind::Push;
    Storyboard::SegueFactory custom;
    std::string unwindAction;
};

// The mutex guards all three maps, each keyed first by storyboard name.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, Storyboard::SceneFactory>> scenes;
    std::map<std::string, std::string> initial;
    // storyboard -> (source scene, segue) -> entry
    std::map<std::string, std::map<std::pair<std::string, std::string>, SegueEntry>> segues;
};

// Built on the first call, so registration during static initialization works whatever order the
// source files are initialized in.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

// Registering a scene again replaces its factory, and the last scene registered as initial wins.
void Storyboard::registerScene(const std::string& board, const std::string& scene, SceneFactory factory, bool initial) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.scenes[board][scene] = std::move(factory);
    if (initial) r.initial[board] = scene;
}

void Storyboard::registerSegue(const std::string& board, const std::string& source, const std::string& segue,
                               const std::string& destination, SegueKind kind, SegueFactory custom) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.segues[board][{source, segue}] = SegueEntry{destination, kind, std::move(custom), ""};
}

// Shares the table with ordinary segues, so an entry with the same source and name is replaced.
void Storyboard::registerUnwindSegue(const std::string& board, const std::string& source, const std::string& segue,
                                     const std::string& action) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.segues[board][{source, segue}] = SegueEntry{"", SegueKind::Unwind, nullptr, action};
}

// Storyboard objects already handed out survive, but their lookups fail until scenes are
// registered again.
void Storyboard::clearRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.scenes.clear();
    r.initial.clear();
    r.segues.clear();
}

std::shared_ptr<Storyboard> Storyboard::named(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.scenes.count(name)) return nullptr;
    return std::make_shared<Storyboard>(name);
}

// The object must be owned by a shared_ptr, as shared_from_this is used below. An empty factory,
// or one that returns null, gives null.
std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    SceneFactory factory;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto board = r.scenes.find(name_);
        if (board == r.scenes.end()) return nullptr;
        auto it = board->second.find(identifier);
        if (it == board->second.end()) return nullptr;
        factory = it->second;
    }
    auto vc = factory ? factory() : nullptr;
    // Records where the controller came from; performSegue later finds its segues by this
    // identifier.
    if (vc) vc->setStoryboard(shared_from_this(), identifier);
    return vc;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    std::string scene;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.initial.find(name_);
        if (it == r.initial.end()) return nullptr;
        scene = it->second;
    }
    // Called after the lock is released, because it takes the same mutex.
    return instantiateViewController(scene);
}

bool Storyboard::performSegue(ViewController& source, const std::string& identifier, std::any sender) {
    SegueEntry entry;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto& table = r.segues[name_];
        auto it = table.find({source.storyboardIdentifier(), identifier});
        // A segue registered for the source's own scene comes before one registered under the
        // empty source, which serves any scene.
        if (it == table.end()) it = table.find({"", identifier});
        if (it == table.end()) return false;
        entry = it->second;
    }
    if (entry.kind == SegueKind::Unwind) return performUnwind(source, identifier, entry.unwindAction, std::move(sender));
    auto destination = instantiateViewController(entry.destination);
    if (!destination) return false;
    auto src = source.shared();
    std::shared_ptr<StoryboardSegue> segue = entry.custom ? entry.custom(identifier, src, destination)
                                                          : std::make_shared<StoryboardSegue>(identifier, src, destination, entry.kind);
    if (!segue) return false;
    // The destination exists by now but is not yet on screen, so the source can hand it data here.
    source.prepareForSegue(*segue, sender);
    segue->perform();
    return true;
}

// Asks the candidates from nearest to farthest and unwinds to the first that accepts the action.
// With a stack of A, B, C and C as the source, the order is B, A, then the controller that
// presented the stack and the screens below that one.
bool Storyboard::performUnwind(ViewController& source, const std::string& identifier, const std::string& action,
                               std::any sender) {
    // Candidates: the screens below the source in its stack, then the presenting chain.
    std::vector<std::shared_ptr<ViewController>> candidates;
    ViewController* at = &source;
    while (at) {
        ViewController* inStack = at;
        // The source may be nested inside a screen of the stack, so this climbs to the ancestor
        // that the navigation controller holds directly.
        while (inStack->parentViewController() && !dynamic_cast<NavigationController*>(inStack->parentViewController()))
            inStack = inStack->parentViewController();
        if (auto* nav = dynamic_cast<NavigationController*>(inStack->parentViewController())) {
            auto stack = nav->viewControllers();
            auto it = std::find_if(stack.begin(), stack.end(), [&](auto& v) { return v.get() == inStack; });
            // The reverse iterator starts at the element just before the one found, which leaves
            // out the screen itself.
            for (auto r = std::make_reverse_iterator(it); r != stack.rend(); ++r) candidates.push_back(*r);
            inStack = nav;
        }
        at = inStack->presentingViewController();
        if (at) candidates.push_back(at->shared());
    }
    for (auto& c : candidates) {
        if (!c->canPerformUnwindSegueAction(action, source, sender)) continue;
        auto segue = std::make_shared<StoryboardSegue>(identifier, source.shared(), c, SegueKind::Unwind);
        source.prepareForSegue(*segue, sender);
        // The action runs after the source has prepared and before the transition starts.
        c->unwindSegueAction(action, *segue);
        segue->perform();
        return true;
    }
    return false;
}

}  // namespace platform
