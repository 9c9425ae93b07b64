// Focus-colour text field: colours while editing, and the colours restored afterwards.
#include <gtest/gtest.h>

#include "platform/ui/Application.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "ui/widgets/FocusColorTextField.h"

using namespace platform;
using pos::FocusColorTextField;

namespace {

// Types into a text field in a real window and compares its colours during and after editing. The
// fixture gives the field a white background and black text before any editing, and those are the
// values expected back once it resigns first responder. Editing starts through the UI driver, so
// the field must already be in the key window's view tree.
class FocusColorTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        field = std::make_shared<FocusColorTextField>(Rect(20, 100, 280, 36));
        field->borderStyle = TextBorderStyle::RoundedRect;
        field->setBackgroundColor(Color::whiteColor());
        field->setTextColor(Color::blackColor());
        root->view()->addSubview(field);
    }
    void TearDown() override {
        // A test can end with the field still editing, for example after a failed assertion, so
        // focus is given up while the window still exists.
        if (auto* r = Responder::firstResponder()) r->resignFirstResponder();
        Application::shared().reset();
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<FocusColorTextField> field;
};

}  // namespace

TEST_F(FocusColorTextFieldTest, EditingShowsFocusColoursAndEndingRestoresThem) {
    field->focusedTextColor = Color::blueColor();
    ASSERT_TRUE(UIDriver::type(field, "operator01"));
    ASSERT_TRUE(field->isEditing());
    // No test sets a focus background, so yellow at 0.3 alpha is the field's own default.
    EXPECT_EQ(field->backgroundColor(), Color::yellowColor().withAlpha(0.3));
    EXPECT_EQ(field->textColor, Color::blueColor());
    EXPECT_TRUE(UIDriver::renderToPNG("focus_text_field_editing.png"));

    field->resignFirstResponder();
    EXPECT_EQ(field->backgroundColor(), Color::whiteColor());
    EXPECT_EQ(field->textColor, Color::blackColor());
}

TEST_F(FocusColorTextFieldTest, WithoutFocusedTextColourTheTextKeepsItsColour) {
    field->setTextColor(Color::redColor());
    ASSERT_TRUE(UIDriver::type(field, "1"));
    // With no focus text colour set, only the background changes during editing.
    EXPECT_EQ(field->textColor, Color::redColor());
    EXPECT_EQ(field->backgroundColor(), Color::yellowColor().withAlpha(0.3));
    field->resignFirstResponder();
    EXPECT_EQ(field->textColor, Color::redColor());
}

TEST_F(FocusColorTextFieldTest, ColourSetDuringEditingIsRestoredAtTheEnd) {
    field->focusedTextColor = Color::blueColor();
    ASSERT_TRUE(UIDriver::type(field, "x"));
    // The screen marks the input as invalid while the operator types.
    field->setTextColor(Color::redColor());
    // Colours set during editing replace the saved ones, so ending gives red and light grey, not
    // the black and white from the set-up.
    field->setBackgroundColor(Color::white(0.9));
    field->resignFirstResponder();
    EXPECT_EQ(field->textColor, Color::redColor());
    EXPECT_EQ(field->backgroundColor(), Color::white(0.9));
}
