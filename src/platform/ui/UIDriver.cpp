/*
 * Acts on and reads the live view tree as a person at the screen would. Searches walk the
 * application's windows from the front one back, and a touch at a view's centre goes to its window
 * in window coordinates, so hit testing decides who receives it. Taps and drags first run the main
 * loop until entrances end, except through tapAtOnce. Texts are read from a freshly laid-out tree
 * and grouped into lines by position, and waiting for a text repeats that reading from the main
 * loop. No state is kept between calls.
 */
#include "platform/ui/UIDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/foundation/TextEncoding.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace platform {

namespace {

// A view is tested before its subviews, so a matching parent comes out ahead of matching children.
// A hidden or almost transparent view ends the walk for its whole subtree, however opaque the
// children are.
void collect(View& v, const UIDriver::Predicate& pred, std::vector<std::shared_ptr<View>>& out) {
    if (v.isHidden() || v.alpha() <= 0.01) return;
    if (pred(v)) out.push_back(v.shared());
    // The walk uses its own copy of the list, so a predicate that changes the tree cannot
    // invalidate the loop.
    auto subs = v.subviews();
    for (auto& s : subs) collect(*s, pred, out);
}

// An empty result means the view shows no text of its own; visibleTextLines relies on that to pick
// its views, so an empty button title must not come back as one empty string.
std::vector<std::string> textsOf(View& v) {
    if (auto* b = dynamic_cast<Button*>(&v)) {
        std::string t = b->currentTitle();
        return t.empty() ? std::vector<std::string>{} : std::vector<std::string>{t};
    }
    // A button's title label is read through the button.
    if (dynamic_cast<Label*>(&v) && dynamic_cast<Button*>(v.superview())) return {};
    return v.visibleTexts();
}

// Splits a UTF-8 text into its characters.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 is below 0xE0, so "é" takes two bytes, and 0xE2 is
        // below 0xF0, so "€" takes three. The text must be valid UTF-8, as the following bytes are
        // not checked.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

std::vector<std::shared_ptr<Window>> UIDriver::windowsTopFirst() {
    auto w = Application::shared().windows();
    std::reverse(w.begin(), w.end());
    return w;
}

std::vector<std::shared_ptr<View>> UIDriver::findAll(const Predicate& pred, View* root) {
    std::vector<std::shared_ptr<View>> out;
    // A given root is itself tested, and its window's other views are left out.
    if (root) {
        collect(*root, pred, out);
        return out;
    }
    for (auto& w : windowsTopFirst()) collect(*w, pred, out);
    return out;
}

std::shared_ptr<View> UIDriver::find(const Predicate& pred, View* root) {
    auto all = findAll(pred, root);
    return all.empty() ? nullptr : all.front();
}

// The whole text must be equal, whereas isTextVisible accepts a part of a line.
std::shared_ptr<View> UIDriver::findByText(const std::string& text, View* root) {
    auto all = findAllByText(text, root);
    return all.empty() ? nullptr : all.front();
}

std::vector<std::shared_ptr<View>> UIDriver::findAllByText(const std::string& text, View* root) {
    return findAll([&](View& v) {
        auto texts = textsOf(v);
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }, root);
}

std::shared_ptr<View> UIDriver::findByTag(int tag, View* root) {
    return find([tag](View& v) { return v.tag() == tag; }, root);
}

std::vector<std::shared_ptr<View>> UIDriver::findByClass(const std::string& name, View* root) {
    return findAll([&](View& v) { return v.className() == name; }, root);
}

namespace {

// Alpha is not looked at, so an overlay that is still fading in from nothing counts; a hidden one
// does not, nor does anything inside it.
bool anyAppearing(const View& view) {
    if (view.isHidden()) return false;
    if (view.isAppearing()) return true;
    for (const auto& sub : view.subviews())
        if (anyAppearing(*sub)) return true;
    return false;
}

}  // namespace

// A person touches an overlay only once it has come onto the screen: the driver waits for every
// overlay's entrance to end (the main loop runs meanwhile) before it touches anything.
void UIDriver::waitForEntrances() {
    const auto appearing = [] {
        for (const auto& window : Application::shared().windows())
            if (anyAppearing(*window)) return true;
        return false;
    };
    // The loop runs only if something is entering, so a touch on a settled screen lets no other
    // pending work go ahead. The result is dropped: after the time limit the touch is made anyway.
    if (appearing()) (void)RunLoop::main()->runUntil([&] { return !appearing(); }, seconds(10));
}

bool UIDriver::tap(const std::shared_ptr<View>& view) {
    if (!view) return false;
    waitForEntrances();
    // The wait may have taken the view out of its window, which is why tapAtOnce looks the window
    // up afresh. True means the touches were sent, not that this view received them.
    return tapAtOnce(view);
}

bool UIDriver::tapAtOnce(const std::shared_ptr<View>& view) {
    if (!view) return false;
    Window* w = view->window();
    if (!w) return false;
    // The touch may close the window and drop its last other owner, so this reference keeps it
    // alive until the touch up.
    auto keep = w->shared();
    // Pending layout must run before the centre is measured, or the touch would go to the old
    // place.
    w->layoutIfNeeded();
    Point p = view->convertPointTo(view->bounds().center(), nullptr);
    w->touchDown(p);
    w->touchUp(p);
    return true;
}

bool UIDriver::tapText(const std::string& text) { return tap(findByText(text)); }

void UIDriver::pan(const std::shared_ptr<Window>& window, Point from, Point to, int steps) {
    if (!window) return;
    waitForEntrances();
    window->touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        // From x = 0 to 100 in 5 steps the moves go to 20, 40, 60, 80 and 100, so the touch is
        // lifted where the last move ended. With no steps it is a plain down and up.
        double t = double(i) / steps;
        window->touchMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    window->touchUp(to);
}

void UIDriver::panView(const std::shared_ptr<View>& view, Point delta, int steps) {
    if (!view || !view->window()) return;
    Point p = view->convertPointTo(view->bounds().center(), nullptr);
    // The cast holds because window() returns a view only if it is a Window.
    auto w = std::static_pointer_cast<Window>(view->window()->shared());
    pan(w, p, p + delta, steps);
}

void UIDriver::pullTable(const std::shared_ptr<TableView>& table, double distance) {
    if (!table || !table->window()) return;
    Rect b = table->bounds();
    // The drag starts 10 points below the top edge, measured from the bounds' own origin, which
    // need not be zero.
    Point start = table->convertPointTo({b.midX(), b.minY() + 10}, nullptr);
    auto w = std::static_pointer_cast<Window>(table->window()->shared());
    pan(w, start, {start.x, start.y + distance}, 8);
}

bool UIDriver::type(const std::shared_ptr<View>& input, const std::string& text) {
    if (auto view = std::dynamic_pointer_cast<TextView>(input)) {
        if (!view->isFirstResponder()) {
            tap(view);
            // The tap may land on something else, so focus is then asked for directly.
            if (!view->isFirstResponder() && !view->becomeFirstResponder()) return false;
        }
        for (auto& ch : characters(text)) {
            if (!view->isFirstResponder()) return false;  // focus went elsewhere: a person's keys would too
            view->insertText(ch);
        }
        return true;
    }
    auto field = std::dynamic_pointer_cast<TextField>(input);
    if (!field) return false;
    if (!field->isFirstResponder()) {
        tap(field);
        if (!field->isFirstResponder() && !field->becomeFirstResponder()) return false;
    }
    for (auto& ch : characters(text)) {
        // The return key (or a delegate) may end editing: later keys no longer reach the field.
        if (!field->isFirstResponder()) return false;
        // For "ab\n" the return key comes last, so the result is true even if it ends editing; for
        // "a\nb" the same loss of focus stops "b" and gives false.
        if (ch == "\n") field->pressReturn();
        else field->insertText(ch);
    }
    return true;
}

// Works without asking for focus. A count of zero deletes nothing and still gives true; false
// means the input is null or no text input.
bool UIDriver::deleteBackward(const std::shared_ptr<View>& input, int count) {
    if (auto view = std::dynamic_pointer_cast<TextView>(input)) {
        for (int i = 0; i < count; ++i) view->deleteBackward();
        return true;
    }
    auto field = std::dynamic_pointer_cast<TextField>(input);
    if (!field) return false;
    for (int i = 0; i < count; ++i) field->deleteBackward();
    return true;
}

bool UIDriver::pressAlertButton(const std::string& title) {
    for (auto& w : windowsTopFirst()) {
        auto found = find([&](View& v) {
            auto* b = dynamic_cast<Button*>(&v);
            return b && b->currentTitle() == title;
        }, w.get());
        if (found) return tap(found);
    }
    return false;
}

std::vector<std::string> UIDriver::visibleTextLines() {
    auto key = Application::shared().keyWindow();
    std::vector<std::shared_ptr<Window>> windows;
    bool above = false;
    for (auto& w : Application::shared().windows()) {
        // The list runs from back to front: with windows A, B, C and B as key, B and C are read.
        // Without a key window all are.
        if (w == key) above = true;
        if (above || !key) windows.push_back(w);
    }
    struct Item {
        double y, x;
        std::string text;
    };
    std::vector<Item> items;
    for (auto& w : windows) {
        w->layoutIfNeeded();
        Point origin = w->frame().origin;  // window coordinates to the screen's
        Rect screen = Screen::main().bounds();
        for (auto& v : findAll([](View& v) { return !textsOf(v).empty(); }, w.get())) {
            Rect r = v->convertRectTo(v->bounds(), nullptr).offsetBy(origin.x, origin.y);
            // Only what lies on the screen and is not cut away by a clipping ancestor.
            bool shown = r.intersects(screen);
            // Each clipping ancestor is compared with the text's rectangle, both in screen
            // coordinates. A partly visible text is reported whole.
            for (View* a = v->superview(); a && shown; a = a->superview())
                if (a->clipsToBounds()) shown = a->convertRectTo(a->bounds(), nullptr).offsetBy(origin.x, origin.y).intersects(r);
            if (!shown) continue;
            for (auto& t : textsOf(*v)) items.push_back({r.midY(), r.minX(), t});
        }
    }
    std::stable_sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.y < b.y; });
    std::vector<std::vector<Item>> rows;
    for (auto& it : items) {
        // The distance is taken from the row's first item, so rows cannot drift: with middles at
        // 100, 105 and 110, 105 joins 100 but 110 starts a new row.
        if (rows.empty() || std::abs(rows.back().front().y - it.y) > 6) rows.push_back({});
        rows.back().push_back(it);
    }
    std::vector<std::string> lines;
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(), [](auto& a, auto& b) { return a.x < b.x; });
        std::string line;
        for (auto& it : row) line += (line.empty() ? "" : " | ") + it.text;
        lines.push_back(line);
    }
    return lines;
}

bool UIDriver::isTextVisible(const std::string& text) {
    for (auto& line : visibleTextLines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

bool UIDriver::waitForText(const std::string& text, double timeoutSeconds) {
    return RunLoop::main()->runUntil([&] { return isTextVisible(text); }, seconds(timeoutSeconds));
}

std::shared_ptr<ViewController> UIDriver::topViewController() {
    auto key = Application::shared().keyWindow();
    if (!key) return nullptr;
    auto vc = key->rootViewController();
    while (vc) {
        // A presented controller is followed first, since it stands over whatever the container
        // below it shows.
        if (auto presented = vc->presentedViewController()) {
            vc = presented;
        } else if (auto* nav = dynamic_cast<NavigationController*>(vc.get()); nav && nav->topViewController()) {
            vc = nav->topViewController();
        } else if (!vc->childViewControllers().empty()) {
            vc = vc->childViewControllers().back();
        } else {
            break;
        }
    }
    return vc;
}

std::filesystem::path UIDriver::outputPath(const std::filesystem::path& name) {
    if (name.is_absolute()) return name;
    const char* dir = std::getenv("POS_TEST_OUTPUT_DIR");
    // An unset or empty variable means the current directory.
    const std::filesystem::path folder(dir && *dir ? dir : ".");
    // Writers other than the PNG one do not make folders, and a test's folder may not exist yet.
    std::error_code ec;
    // The error code form does not throw; if the folder cannot be made, the writing that follows
    // has to report it.
    std::filesystem::create_directories(folder, ec);
    return folder / name;
}

bool UIDriver::renderToPNG(const std::filesystem::path& path, std::shared_ptr<Window> window, double scale) {
    if (!window) window = Application::shared().keyWindow();
    if (!window) return false;
    auto image = window->renderImage(scale);
    // The path is worked out only once there is an image, so a failed rendering makes no folder.
    return image && image->writePNG(outputPath(path));
}

bool UIDriver::renderScreenToPNG(const std::filesystem::path& path, double scale) {
    auto image = Application::shared().renderScreen(scale);
    return image && image->writePNG(outputPath(path));
}

}  // namespace platform
