// Focus-colour text view: colours while it is edited, restored afterwards, and no reaction to
// the editing of other text views.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/FocusColorTextView.h"

using namespace platform;
using pos::FocusColorTextView;

namespace {

// Edits text views in a real window and checks that the focus colours follow the view being edited
// and no other. The fixture starts with an empty screen, and the tests add as many views as they
// need, each with the same resting colours. Typing moves focus, so starting in one view also ends
// editing in the one before it. The application is shared, so it is reset around a test.
const Color kFocused = Color::yellowColor().withAlpha(0.3);

class FocusColorTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Focus is released before the reset, so the end of editing still finds its view and
        // window alive.
        if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
        Application::shared().reset();
    }
    std::shared_ptr<FocusColorTextView> addTextView(double y) {
        // Views are 80 points high, so the y values 100, 200 and 300 used here keep them from
        // overlapping.
        auto view = std::make_shared<FocusColorTextView>(Rect(20, y, 280, 80));
        view->setBackgroundColor(Color::whiteColor());
        view->setTextColor(Color::blackColor());
        root->view()->addSubview(view);
        return view;
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

}  // namespace

TEST_F(FocusColorTextViewTest, EditingShowsFocusColoursAndEndingRestoresThem) {
    auto view = addTextView(100);
    view->focusedTextColor = Color::blueColor();
    ASSERT_TRUE(UIDriver::type(view, "备注"));
    EXPECT_EQ(view->backgroundColor(), kFocused);
    EXPECT_EQ(view->textColor, Color::blueColor());
    // A colour set while editing is the one kept for afterwards, so the end shows red and not the
    // original black.
    view->setTextColor(Color::redColor());
    view->resignFirstResponder();
    EXPECT_EQ(view->backgroundColor(), Color::whiteColor());
    EXPECT_EQ(view->textColor, Color::redColor());
}

TEST_F(FocusColorTextViewTest, OnlyItsOwnEditingChangesItsColours) {
    auto mine = addTextView(100);
    auto other = addTextView(200);
    ASSERT_TRUE(UIDriver::type(other, "x"));
    EXPECT_EQ(other->backgroundColor(), kFocused);
    EXPECT_EQ(mine->backgroundColor(), Color::whiteColor());
    // A plain text view's editing does not reach it either.
    auto plain = std::make_shared<TextView>(Rect(20, 300, 280, 80));
    root->view()->addSubview(plain);
    ASSERT_TRUE(UIDriver::type(plain, "y"));
    EXPECT_EQ(mine->backgroundColor(), Color::whiteColor());
    // The end of another view's editing is checked as well as its start, since either could
    // wrongly repaint this one.
    plain->resignFirstResponder();
    EXPECT_EQ(mine->backgroundColor(), Color::whiteColor());
}

TEST_F(FocusColorTextViewTest, AViewThatWentAwayStopsListening) {
    auto gone = addTextView(100);
    // The parent view holds a reference too, so both this call and the reset below are needed to
    // destroy the view.
    gone->removeFromSuperview();
    gone.reset();
    // A listener left behind would run on freed memory here (caught by the address sanitizer).
    auto view = addTextView(200);
    ASSERT_TRUE(UIDriver::type(view, "z"));
    view->resignFirstResponder();
    EXPECT_EQ(view->backgroundColor(), Color::whiteColor());
}
