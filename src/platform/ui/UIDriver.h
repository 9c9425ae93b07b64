#pragma once
// Drives the user interface headless for tests: finds views by text, tag or class, taps,
// types through the text delegates, pans, pulls a table, presses alert buttons by title,
// reads the key window's visible texts as lines and renders windows to PNG.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform {

class TableView;
class View;
class ViewController;
class Window;

class UIDriver {
public:
    using Predicate = std::function<bool(View&)>;

    // Visible windows, topmost first.
    static std::vector<std::shared_ptr<Window>> windowsTopFirst();
    // Depth first, in subview order, over visible views only.
    static std::vector<std::shared_ptr<View>> findAll(const Predicate& predicate, View* root = nullptr);
    static std::shared_ptr<View> find(const Predicate& predicate, View* root = nullptr);
    static std::shared_ptr<View> findByText(const std::string& text, View* root = nullptr);
    static std::vector<std::shared_ptr<View>> findAllByText(const std::string& text, View* root = nullptr);
    static std::shared_ptr<View> findByTag(int tag, View* root = nullptr);
    static std::vector<std::shared_ptr<View>> findByClass(const std::string& className, View* root = nullptr);
    template <typename T>
    static std::shared_ptr<T> findFirst(View* root = nullptr) {
        return std::dynamic_pointer_cast<T>(find([](View& v) { return dynamic_cast<T*>(&v) != nullptr; }, root));
    }

    // A touch down and up at the view's centre, through the window's hit testing, made once no
    // overlay is still coming onto the screen (the main loop runs until then).
    static bool tap(const std::shared_ptr<View>& view);
    // Taps the view where it stands now, without waiting for moving screens to come to rest:
    // a person's second tap of a double tap, which lands during what the first set moving.
    static bool tapAtOnce(const std::shared_ptr<View>& view);
    static bool tapText(const std::string& text);
    // Runs the main loop until no overlay is still coming onto the screen (at most 10 logical
    // seconds), as a person waits to see one before touching it.
    static void waitForEntrances();
    // A drag in window coordinates in a few steps (once no overlay is still coming on).
    static void pan(const std::shared_ptr<Window>& window, Point from, Point to, int steps = 5);
    static void panView(const std::shared_ptr<View>& view, Point delta, int steps = 5);
    // Pulls the table's content down by the distance and lets go.
    static void pullTable(const std::shared_ptr<TableView>& table, double distance);
    // Focuses the text field or text view (by a tap) and types the text character by character
    // through the delegate path; in a text field a "\n" presses the return key. False when
    // the input cannot be focused or loses focus before the text is typed.
    static bool type(const std::shared_ptr<View>& textInput, const std::string& text);
    static bool deleteBackward(const std::shared_ptr<View>& textInput, int count = 1);
    // Taps the button with that title in the topmost window that has one.
    static bool pressAlertButton(const std::string& title);

    // The texts on the key window (and windows above it), as lines from top to bottom,
    // texts on one line joined by " | " from left to right.
    static std::vector<std::string> visibleTextLines();
    static bool isTextVisible(const std::string& text);
    // Runs the main loop until the text is visible (or the logical time-out passes).
    static bool waitForText(const std::string& text, double timeoutSeconds = 10);
    // The screen in front: the key window's root followed through presentations, navigation
    // stacks and the last child of other containers.
    static std::shared_ptr<ViewController> topViewController();
    // Renders the window (the key window by default) to a PNG file; a relative path is
    // placed in $POS_TEST_OUTPUT_DIR.
    static bool renderToPNG(const std::filesystem::path& path, std::shared_ptr<Window> window = nullptr, double scale = 1);
    // Renders every visible window by level (alerts over the screen) into one PNG file.
    static bool renderScreenToPNG(const std::filesystem::path& path, double scale = 1);
    static std::filesystem::path outputPath(const std::filesystem::path& name);
};

}  // namespace platform
