// The toolkit driven headless: taps, typing, tables, navigation, animations, segues.
#include <gtest/gtest.h>

#include "platform/graphics/TextLayout.h"

#include <algorithm>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;

namespace {

// Drives views, controls, tables, navigation and storyboards and checks frames, callbacks, visible
// text and pixels. Most tests put a controller into the fixture's window, act through UIDriver,
// direct touches or controller calls, and read the result. Screens that record their lifecycle
// append to this one list, so the order of calls across several controllers can be compared as a
// single sequence. The list, the Application, the storyboard registry and the clock scale are
// shared state: the fixture clears the first three, while a test that changes the clock sets it
// back itself.
std::vector<std::string> journal;

// Appends its name and the event to the journal for each lifecycle, segue and unwind call, so
// screens in one sequence are told apart by name alone.
class JournalScreen : public ViewController {
public:
    explicit JournalScreen(std::string name) : name_(std::move(name)) { setTitle(name_); }
    void viewDidLoad() override { journal.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { journal.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name_ + ".didDisappear"); }
    void prepareForSegue(StoryboardSegue& segue, const std::any& sender) override {
        // The sender must hold a std::string: any_cast throws std::bad_any_cast for other types, a
        // string literal included, so callers wrap theirs in std::string.
        journal.push_back(name_ + ".prepare:" + segue.identifier() + ":" + std::any_cast<std::string>(sender));
        // Data is handed to the next screen here, and a destination of another type is left alone.
        if (auto* s = dynamic_cast<JournalScreen*>(segue.destinationViewController().get())) s->received = "from " + name_;
    }
    bool canPerformUnwindSegueAction(const std::string& action, ViewController&, const std::any&) override {
        // Only home accepts the action, so an unwind started on form has to be routed to home and
        // not to form itself.
        return action == "backToHome" && name_ == "home";
    }
    void unwindSegueAction(const std::string& action, StoryboardSegue& segue) override {
        journal.push_back(name_ + ".unwind:" + action + ":" + segue.sourceViewController()->title());
    }
    std::string name_;
    std::string received;
};

class Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        journal.clear();
        Application::shared().reset();
        window = std::make_shared<Window>();
    }
    void TearDown() override {
        Application::shared().reset();
        // Scenes and segues are registered globally, so those one test adds are dropped before the
        // next test can look them up.
        Storyboard::clearRegistry();
    }
    // The root goes in before the window is made visible, and the appearance calls have run when
    // this returns, so a test can read or clear the journal straight away.
    void show(std::shared_ptr<ViewController> root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<Window> window;
};

// Records each proposed edit as location,length:replacement before deciding on it, so refused
// edits are in the list as well.
class LimitDelegate : public TextFieldDelegate {
public:
    bool textFieldShouldChangeCharacters(TextField& f, TextRange range, const std::string& replacement) override {
        calls.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + ":" + replacement);
        // The check runs on the text as it would become, so a deletion from a full field passes.
        // size() counts bytes, which equals characters only for ASCII input.
        return TextInput::replace(f.text(), range, replacement).size() <= 4 && replacement != "x";
    }
    std::vector<std::string> calls;
};

// A 100-row source that counts its work: created counts new cells, asked counts every request for
// a cell, selected is the last tapped row or -1, and pulledTo is the offset when the last drag
// ended.
class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfRows(TableView&, int) override { return 100; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        // A scrolled-out cell is reused when there is one, so created grows only when none is
        // free; the text is set on every request because a reused cell still shows its former row.
        auto cell = t.dequeueReusableCell("Cell");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
            ++created;
        }
        cell->textLabel()->setText("第" + std::to_string(ip.row) + "行");
        ++asked;
        return cell;
    }
    void didSelectRow(TableView&, IndexPath ip) override { selected = ip.row; }
    void scrollViewDidEndDragging(ScrollView& s, bool) override { pulledTo = s.contentOffset().y; }
    int created = 0, asked = 0, selected = -1;
    double pulledTo = 0;
};

}  // namespace

TEST_F(Fixture, TapSendsTargetActionThroughHitTesting) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto button = std::make_shared<Button>(Rect(20, 100, 120, 40));
    button->setTitle("确认签名");
    int ups = 0, downs = 0;
    button->addTarget(this, [&](Control&) { ++ups; }, TouchUpInside);
    button->addTarget(this, [&](Control&) { ++downs; }, TouchDown);
    auto cover = std::make_shared<View>(Rect(0, 0, 320, 120));  // covers the top of the button
    vc->view()->addSubview(button);
    vc->view()->addSubview(cover);
    EXPECT_TRUE(UIDriver::tapText("确认签名"));  // the centre (y 120) is just below the cover
    EXPECT_EQ(ups, 1);
    window->touchDown({80, 110});  // on the cover: the button sees nothing
    window->touchUp({80, 110});
    EXPECT_EQ(ups, 1);
    button->setEnabled(false);
    // The disabled button must stay silent for press and release alike, which leaves downs at 1
    // from the first tap.
    UIDriver::tap(button);
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(downs, 1);
    // Dragging off the button and letting go outside is no tap.
    button->setEnabled(true);
    window->touchDown({80, 130});
    window->touchMove({80, 400});
    window->touchUp({80, 400});
    EXPECT_EQ(ups, 1);
}

TEST_F(Fixture, TypingGoesThroughShouldChangeAndPostsOnlyUserEdits) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto field = std::make_shared<TextField>(Rect(10, 100, 200, 30));
    LimitDelegate delegate;
    field->delegate = &delegate;
    vc->view()->addSubview(field);
    int changes = 0;
    // The callback refers to a local counter, so the observer is removed through its token before
    // the test ends.
    auto token = NotificationCenter::defaultCenter().addObserver(TextField::textDidChangeNotification, nullptr,
                                                                 [&](const Notification&) { ++changes; }, field.get());
    field->setText("9");  // programmatic: no notification
    // Starting from 9, the keys 1 and 2 give 912, x is refused, 3 gives 9123, and 4 and 5 are
    // refused because the text would be 5 long. Three edits are accepted, so three notifications
    // are counted.
    ASSERT_TRUE(UIDriver::type(field, "12x345"));
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "9123");
    EXPECT_EQ(changes, 3);
    // Reads as location 1, length 0, replacement 1: an insertion behind the existing 9.
    EXPECT_EQ(delegate.calls.front(), "1,0:1");
    UIDriver::deleteBackward(field);
    EXPECT_EQ(field->text(), "912");
    // Deleting asks the delegate too, as a range of length 1 at location 3 with an empty
    // replacement.
    EXPECT_EQ(delegate.calls.back(), "3,1:");
    EXPECT_EQ(changes, 4);
    NotificationCenter::defaultCenter().removeObserver(token);
    field->resignFirstResponder();
    EXPECT_FALSE(field->isFirstResponder());
}

TEST_F(Fixture, TableMaterialisesOnlyVisibleRowsAndReusesCells) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
    Rows rows;
    table->dataSource = &rows;
    table->setDelegate(&rows);
    vc->view()->addSubview(table);
    table->reloadData();
    EXPECT_EQ(table->visibleCells().size(), 10u);  // 440 / 44
    EXPECT_EQ(rows.created, 10);
    // 44 * 50 = 2200 points puts row 50 at the top, and the 440-point table then shows rows 50 to
    // 59.
    table->setContentOffset({0, 44 * 50});
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, 50);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    // Ten rows left the screen and ten came in, so creating at most two cells beyond the first ten
    // proves reuse.
    EXPECT_LE(rows.created, 12);  // scrolled-out cells came back
    EXPECT_TRUE(UIDriver::isTextVisible("第55行"));
    EXPECT_FALSE(UIDriver::isTextVisible("第5行"));
    EXPECT_TRUE(UIDriver::tapText("第52行"));
    EXPECT_EQ(rows.selected, 52);
    table->setContentOffset({0, 0});
    // The delegate records the offset at the end of the drag, about -80 while the table is still
    // pulled down, and only then does the table return to 0.
    UIDriver::pullTable(table, 80);
    EXPECT_NEAR(rows.pulledTo, -80, 1);
    EXPECT_EQ(table->contentOffset().y, 0);  // back at rest
    EXPECT_EQ(rows.selected, 52);            // a pull selects nothing
}

TEST_F(Fixture, NavigationCallsLifecycleInOrder) {
    // The scale is global to the clock, so the last line of the test puts it back to 1 for the
    // tests that follow.
    Clock::setTimeScale(0.01);
    auto home = std::make_shared<JournalScreen>("home");
    auto nav = std::make_shared<NavigationController>(home);
    show(nav);
    EXPECT_EQ(journal, (std::vector<std::string>{"home.load", "home.willAppear", "home.didAppear"}));
    EXPECT_EQ(home->navigationController(), nav.get());
    journal.clear();
    auto detail = std::make_shared<JournalScreen>("detail");
    nav->pushViewController(detail, true);
    // An animated push reports the will calls at once and holds back both did calls until the
    // transition ends.
    EXPECT_EQ(journal, (std::vector<std::string>{"detail.load", "home.willDisappear", "detail.willAppear"}));
    // Three entries are in and two are to come, so a journal of 5 marks the end of the transition;
    // the indexing below relies on it.
    testsupport::runUntilReal([&] { return journal.size() == 5; }, std::chrono::seconds(30));
    EXPECT_EQ(journal[3], "home.didDisappear");
    EXPECT_EQ(journal[4], "detail.didAppear");
    EXPECT_TRUE(UIDriver::isTextVisible("detail"));
    EXPECT_EQ(UIDriver::topViewController(), detail);
    EXPECT_TRUE(UIDriver::renderToPNG("navigation.png", nullptr, 2));
    journal.clear();
    EXPECT_TRUE(UIDriver::tapText("‹ home"));  // the back button
    // Ends the animated pop in place of waiting for it, so all four entries are there to compare.
    nav->finishTransition();
    EXPECT_EQ(journal, (std::vector<std::string>{"detail.willDisappear", "home.willAppear", "detail.didDisappear",
                                                 "home.didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(detail->parentViewController(), nullptr);
    journal.clear();
    auto login = std::make_shared<JournalScreen>("login");
    // Replacing the whole stack without animation runs the full sequence before the call returns,
    // with the calls of the old and the new screen interleaved.
    nav->setViewControllers({login}, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"login.load", "home.willDisappear", "login.willAppear",
                                                 "home.didDisappear", "login.didAppear"}));
    Clock::setTimeScale(1);
}

TEST_F(Fixture, AnimationCompletionsRunInOrderOnTheClock) {
    // Real time: each completion falls due from its own call, so a slower clock would let
    // a stall between two calls reorder completions that are 0.2 s apart.
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    // Requested at nearly the same moment, the completions fall due after 0.5 s, 0.2 s, 0.3 + 0.2
    // = 0.5 s and 0 s. The fade and the delayed one take equally long, so the fade comes first
    // because it was requested first.
    std::vector<std::string> order;
    View::animate(0.5, 0, 0, [&] { view->setAlpha(0); }, [&](bool f) { order.push_back(f ? "fade" : "?"); });
    View::animate(0.2, [&] { view->setFrame(Rect(5, 5, 10, 10)); }, [&](bool) { order.push_back("move"); });
    View::animate(0.2, 0.3, 0, nullptr, [&](bool) { order.push_back("delayed"); });
    View::animate(0, nullptr, [&](bool) { order.push_back("now"); });
    EXPECT_EQ(view->alpha(), 0);  // final state applied at once
    EXPECT_EQ(view->frame(), Rect(5, 5, 10, 10));
    // Even the completion of the zero-length animation is left to the run loop, so none has run
    // yet.
    EXPECT_TRUE(order.empty());
    RunLoop::main()->runUntil([&] { return order.size() == 4; }, seconds(300));
    EXPECT_EQ(order, (std::vector<std::string>{"now", "move", "fade", "delayed"}));
    Clock::setTimeScale(1);
}

TEST_F(Fixture, StoryboardSceneSegueWithPrepareAndUnwind) {
    // The final true makes home the scene that instantiateInitialViewController returns.
    Storyboard::registerScene("Other", "home", [] { return std::make_shared<JournalScreen>("home"); }, true);
    Storyboard::registerScene("Other", "form", [] { return std::make_shared<JournalScreen>("form"); });
    Storyboard::registerSegue("Other", "home", "confirm", "form");
    // An unwind segue names an action and no target scene; the target is the screen that says it
    // can perform the action, here home.
    Storyboard::registerUnwindSegue("Other", "form", "done", "backToHome");
    // An unknown storyboard name gives null, and so does an unknown scene identifier below.
    EXPECT_EQ(Storyboard::named("Missing"), nullptr);
    auto board = Storyboard::named("Other");
    ASSERT_TRUE(board);
    EXPECT_EQ(board->instantiateViewController("nope"), nullptr);
    auto home = std::dynamic_pointer_cast<JournalScreen>(board->instantiateInitialViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->storyboardIdentifier(), "home");
    auto nav = std::make_shared<NavigationController>(home);
    show(nav);
    journal.clear();
    // The segue builds form from its registered scene and pushes it on the stack home belongs to.
    // prepareForSegue runs first, which is how form gets its received text.
    home->performSegue("confirm", std::string("cell"));
    nav->finishTransition();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto form = std::dynamic_pointer_cast<JournalScreen>(nav->topViewController());
    EXPECT_EQ(form->received, "from home");
    EXPECT_EQ(journal.front(), "home.prepare:confirm:cell");
    journal.clear();
    form->performSegue("done", std::string("button"));
    nav->finishTransition();
    // The screen being left prepares first, then home handles the action, and the stack ends with
    // home alone.
    EXPECT_EQ(journal[0], "form.prepare:done:button");
    EXPECT_EQ(journal[1], "home.unwind:backToHome:form");
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(Fixture, ModalPresentationAndDismissal) {
    auto home = std::make_shared<JournalScreen>("home");
    show(home);
    journal.clear();
    auto sheet = std::make_shared<JournalScreen>("sheet");
    bool presented = false;
    // With no animation the completion has already run when the call returns, so the flag can be
    // checked without a wait.
    home->presentViewController(sheet, false, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_EQ(journal, (std::vector<std::string>{"sheet.load", "home.willDisappear", "sheet.willAppear",
                                                 "home.didDisappear", "sheet.didAppear"}));
    EXPECT_EQ(sheet->presentingViewController(), home.get());
    EXPECT_EQ(UIDriver::topViewController(), sheet);
    journal.clear();
    // The sheet dismisses itself, which must also clear the link that home holds to it.
    sheet->dismissViewController(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"sheet.willDisappear", "home.willAppear", "sheet.didDisappear",
                                                 "home.didAppear"}));
    EXPECT_EQ(home->presentedViewController(), nullptr);
}

// Above a shown bar the status bar's strip takes the bar's colour, so content scrolled up behind
// the bar does not show above it; with the bar hidden the screen reaches the top edge.
TEST_F(Fixture, TheBarsColourReachesTheTopEdgeWhileTheBarIsShown) {
    auto screen = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(screen);
    show(nav);
    // The screen gets a colour the bar does not have, so one pixel tells which of them is drawn at
    // the top edge.
    screen->view()->setBackgroundColor(Color::rgb255(227, 0, 0));
    const auto topEdge = [&] { return window->renderImage(1)->pixel(5, 5); };
    // The sample at y 40 lies within the bar; reading its colour from the image keeps the test
    // independent of what that colour is.
    const auto barPixel = window->renderImage(1)->pixel(5, 40);
    EXPECT_NE(barPixel, (Pixel{227, 0, 0, 255}));
    EXPECT_EQ(topEdge(), barPixel);
    nav->setNavigationBarHidden(true, false);
    EXPECT_EQ(topEdge(), (Pixel{227, 0, 0, 255}));
}

TEST_F(Fixture, RenderedScreenShowsItsColoursAndText) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    vc->view()->setBackgroundColor(Color::rgb255(245, 245, 245));
    auto red = std::make_shared<Button>(Rect(294, 284, 210, 30));
    // This frame replaces the one given to the constructor; the samples below count on the button
    // covering x 20 to 150 and y 284 to 314.
    red->setFrame(Rect(20, 284, 130, 30));
    red->setBackgroundColor(Color::rgb255(227, 0, 0));
    red->layer()->cornerRadius = 3;
    red->setTitle("确认签名");
    auto label = std::make_shared<Label>(Rect(0, 244, 320, 30));
    label->setText("本人确认本次交易");
    label->setTextAlignment(TextAlignment::Center);
    vc->view()->addSubview(red);
    vc->view()->addSubview(label);
    ASSERT_TRUE(UIDriver::renderToPNG("screen.png"));
    auto img = window->renderImage(1);
    auto at = [&](int x, int y) { return img->pixel(x, y); };
    EXPECT_EQ(at(5, 5), (Pixel{245, 245, 245, 255}));
    EXPECT_EQ(at(22, 300), (Pixel{227, 0, 0, 255}));
    EXPECT_NE(at(20, 284), (Pixel{227, 0, 0, 255}));  // rounded corner
    // Counts dark pixels in the middle of the label, where its centred text lies. The background
    // there is 245, so a red value under 100 can only be ink.
    int ink = 0;
    for (int x = 80; x < 240; ++x)
        for (int y = 248; y < 270; ++y) ink += at(x, y).r < 100;
    EXPECT_GT(ink, 50);
    // The label was added after the button but lies higher, so the lines come in screen order and
    // not in the order the views were added.
    EXPECT_EQ(UIDriver::visibleTextLines(), (std::vector<std::string>{"本人确认本次交易", "确认签名"}));
}

namespace {

// A form with a text field in each row, long enough that its lower rows start out where the
// keyboard will be.
class FormScreen : public TableViewController {
public:
    int numberOfRows(TableView&, int) override { return 12; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("Field");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Field");
            auto field = std::make_shared<TextField>(Rect(100, 7, 200, 30));
            // The tag is how a reused cell finds its field again, since the cell has no member for
            // it.
            field->setTag(1);
            cell->contentView()->addSubview(field);
        }
        // The cast is unchecked: it holds because the view given tag 1 in a Field cell is the text
        // field made above.
        auto field = std::static_pointer_cast<TextField>(cell->contentView()->viewWithTag(1));
        // Set on every request, as a reused cell still has the placeholder of another row.
        field->placeholder = "输入" + std::to_string(ip.row);
        ++reloads;
        return cell;
    }
    int reloads = 0;
};

}  // namespace

TEST_F(Fixture, TableScreenKeepsClearOfTheBarAndTheKeyboard) {
    auto form = std::make_shared<FormScreen>();
    auto nav = std::make_shared<NavigationController>(form);
    show(nav);
    auto table = form->tableView();
    // The table makes room for the bar by a top inset of 64, and starts at offset -64 so that row
    // 0 sits just below it.
    EXPECT_EQ(table->contentInset.top, 64);
    EXPECT_EQ(table->contentOffset().y, -64);
    EXPECT_GT(form->reloads, 0);
    EXPECT_TRUE(UIDriver::isTextVisible("输入0"));
    // The field is still empty, so it is found by its placeholder.
    auto field = std::dynamic_pointer_cast<TextField>(UIDriver::findByText("输入9"));
    ASSERT_TRUE(field);
    // With rows of 44 points, row 9 starts at 64 + 9 * 44 = 460 and its field ends at 460 + 37 =
    // 497. The keyboard's top edge is at 568 - 216 = 352, so typing has to scroll the row up.
    UIDriver::type(field, "42");
    EXPECT_EQ(field->text(), "42");
    // The row sits above the keyboard now.
    Rect onScreen = field->convertRectTo(field->bounds(), nullptr);
    EXPECT_LE(onScreen.maxY(), 568 - 216);
    field->resignFirstResponder();
    // Once the keyboard is gone the table needs less room to scroll, and the offset must not stay
    // past the maximum that then applies.
    EXPECT_LE(table->contentOffset().y, table->maximumOffset().y);
}

namespace {

// Three sections of 1, 2 and 3 rows, 6 in all, so a row's position depends on the sizes of the
// sections above it. The log keeps select and deselect calls in one order.
class Sections : public TableViewDataSource, public TableViewDelegate {
public:
    int numberOfSections(TableView&) override { return 3; }
    int numberOfRows(TableView&, int section) override { return section + 1; }
    std::string titleForHeader(TableView&, int section) override { return "组" + std::to_string(section); }
    // An empty title stands for no footer: sections 0 and 1 must add no height for one.
    std::string titleForFooter(TableView&, int section) override { return section == 2 ? "共6笔" : ""; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("Cell");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(std::to_string(ip.section) + "-" + std::to_string(ip.row));
        return cell;
    }
    void didSelectRow(TableView&, IndexPath ip) override { log.push_back("select " + std::to_string(ip.section) + "-" + std::to_string(ip.row)); }
    void didDeselectRow(TableView&, IndexPath ip) override { log.push_back("deselect " + std::to_string(ip.section) + "-" + std::to_string(ip.row)); }
    std::vector<std::string> log;
};

}  // namespace

TEST_F(Fixture, TableSectionsHeadersFootersAndSelection) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 568));
    Sections sections;
    table->dataSource = &sections;
    table->setDelegate(&sections);
    vc->view()->addSubview(table);
    table->reloadData();
    // Each section: a 22-point header, its rows; the last one has a footer.
    EXPECT_EQ(table->rectForRow({0, 0}), Rect(0, 22, 320, 44));
    // Above this row lie header 0, row 0-0, header 1 and row 1-0: 22 + 44 + 22 + 44 = 132.
    EXPECT_EQ(table->rectForRow({1, 1}), Rect(0, 22 + 44 + 22 + 44, 320, 44));
    EXPECT_EQ(table->rectForRow({2, 0}).minY(), 22 + 44 + 22 + 88 + 22);
    // Three headers, six rows and one footer: 66 + 264 + 22 = 352.
    EXPECT_EQ(table->contentSize().height, 3 * 22 + 6 * 44 + 22);
    // There is no section 3, and the answer is a null rectangle.
    EXPECT_TRUE(table->rectForRow({3, 0}).isNull());
    EXPECT_EQ(UIDriver::visibleTextLines(), (std::vector<std::string>{"组0", "0-0", "组1", "1-0", "1-1", "组2", "2-0",
                                                                      "2-1", "2-2", "共6笔"}));
    // The point's y is 76, inside the header of section 1, which spans 66 to 88.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 22 + 44 + 10}), std::nullopt);  // on a header
    ASSERT_TRUE(UIDriver::tapText("1-1"));
    ASSERT_TRUE(UIDriver::tapText("2-0"));
    // One row is selected at a time, so the second tap drops the first row, and its deselect call
    // comes ahead of the new select.
    EXPECT_EQ(sections.log, (std::vector<std::string>{"select 1-1", "deselect 1-1", "select 2-0"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{2, 0}));
    EXPECT_TRUE(table->cellForRow({2, 0})->isSelected());
    EXPECT_FALSE(table->cellForRow({1, 1})->isSelected());

    // A table header set after the rows are on screen moves every row down below it.
    table->setTableHeaderView(std::make_shared<Label>(Rect(0, 0, 320, 60)));
    // The rows are already placed, so the layout is run here to move them before their frames are
    // compared.
    table->layoutIfNeeded();
    EXPECT_EQ(table->rectForRow({0, 0}), Rect(0, 60 + 22, 320, 44));
    // The rectangles the table computes and the frames of its cells are separate results, so both
    // must have moved down by 60.
    for (auto& ip : table->indexPathsForVisibleRows())
        EXPECT_EQ(table->cellForRow(ip)->frame(), table->rectForRow(ip)) << ip.section << "-" << ip.row;
    auto header = UIDriver::findByText("组0");
    ASSERT_TRUE(header && header->superview());
    EXPECT_EQ(header->superview()->frame(), table->rectForHeader(0));
    EXPECT_EQ(header->frame().minX(), 15) << "the title stands off the left edge";
    // The class, the y of 0 and the height of 60 pick out the table header, which shows that it is
    // among the visible views.
    EXPECT_EQ(UIDriver::find([](View& v) { return v.className() == "Label" && v.frame().minY() == 0 && v.frame().height() == 60; }),
              table->tableHeaderView());
}

// A grouped table's sections are 10 points apart, but a title it draws is shown whole.
TEST_F(Fixture, AGroupedTableGivesItsSectionTitlesTheirWholeHeight) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto table = std::make_shared<TableView>(Rect(0, 0, 320, 568), TableViewStyle::Grouped);
    Sections sections;
    table->dataSource = &sections;
    table->setDelegate(&sections);
    vc->view()->addSubview(table);
    table->reloadData();
    table->layoutIfNeeded();
    auto title = std::dynamic_pointer_cast<Label>(UIDriver::findByText("组1"));
    ASSERT_TRUE(title);
    // The minimum is measured with the label's own font, so the test does not depend on a
    // particular font size.
    const double line = TextLayout::sizeOfLine("组1", title->font()).height;
    // Both the strip and the label in it are checked, as a tall label in a low strip would run
    // over its neighbours.
    EXPECT_GE(table->rectForHeader(1).height(), line);
    EXPECT_GE(title->frame().height(), line);
    auto footer = std::dynamic_pointer_cast<Label>(UIDriver::findByText("共6笔"));
    ASSERT_TRUE(footer);
    EXPECT_GE(footer->frame().height(), TextLayout::sizeOfLine("共6笔", footer->font()).height);
}

TEST_F(Fixture, PopToRootHiddenBarAndChildControllersFollowTheirParent) {
    auto home = std::make_shared<JournalScreen>("home");
    auto panel = std::make_shared<JournalScreen>("panel");  // a child shown inside home's view
    auto nav = std::make_shared<NavigationController>(home);
    show(nav);
    // The parent link is made first, then the view goes in, then the child is told; the removal
    // further down goes through matching steps in reverse.
    home->addChildViewController(panel);
    home->view()->addSubview(panel->view());
    panel->didMoveToParentViewController(home.get());
    auto a = std::make_shared<JournalScreen>("a"), b = std::make_shared<JournalScreen>("b");
    nav->pushViewController(a, false);
    nav->pushViewController(b, false);
    EXPECT_EQ(journal.back(), "b.didAppear");
    journal.clear();

    // From the third screen straight back: only the top one and the root see the change, and
    // the child inside the root appears with it.
    auto popped = nav->popToRootViewController(false);
    // The popped screens come back in stack order, lowest first.
    ASSERT_EQ(popped.size(), 2u);
    EXPECT_EQ(popped[0], a);
    EXPECT_EQ(popped[1], b);
    EXPECT_EQ(journal, (std::vector<std::string>{"b.willDisappear", "home.willAppear", "panel.willAppear", "b.didDisappear",
                                                 "home.didAppear", "panel.didAppear"}));
    EXPECT_EQ(a->parentViewController(), nullptr);
    EXPECT_EQ(b->parentViewController(), nullptr);
    // With only the root left, both kinds of pop do nothing and report it by an empty list and a
    // null.
    EXPECT_TRUE(nav->popToRootViewController(false).empty());
    EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays

    // A hidden bar leaves no back button to tap and its title off the screen.
    nav->pushViewController(a, false);
    EXPECT_TRUE(UIDriver::isTextVisible("‹ home"));
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(UIDriver::isTextVisible("‹ home"));
    // tapText returns false when it finds no such text, so nothing is popped and a stays on top.
    EXPECT_FALSE(UIDriver::tapText("‹ home"));
    EXPECT_EQ(nav->topViewController(), a);
    nav->setNavigationBarHidden(false);
    EXPECT_TRUE(UIDriver::tapText("‹ home"));
    nav->finishTransition();
    EXPECT_EQ(nav->topViewController(), home);

    // A child removed from its parent no longer follows it.
    panel->willMoveToParentViewController(nullptr);
    panel->view()->removeFromSuperview();
    panel->removeFromParentViewController();
    journal.clear();
    // b was loaded by its first push, so there is no b.load this time, and no panel entries follow
    // those of home.
    nav->pushViewController(b, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"home.willDisappear", "b.willAppear", "home.didDisappear", "b.didAppear"}));
}

TEST_F(Fixture, DriverFindsVisibleViewsByTagClassAndText) {
    auto vc = std::make_shared<ViewController>();
    show(vc);
    auto box = std::make_shared<View>(Rect(0, 100, 320, 200));
    auto ok = std::make_shared<Button>(Rect(10, 10, 100, 40));
    ok->setTitle("确定");
    ok->setTag(7);
    auto amount = std::make_shared<Label>(Rect(10, 60, 200, 20));
    amount->setText("￥8.00");
    amount->setTag(8);
    auto hidden = std::make_shared<Label>(Rect(10, 90, 200, 20));
    hidden->setText("隐藏");
    hidden->setHidden(true);
    box->addSubview(ok);
    box->addSubview(amount);
    box->addSubview(hidden);
    vc->view()->addSubview(box);

    EXPECT_EQ(UIDriver::findByTag(7), ok);
    EXPECT_EQ(UIDriver::findByTag(8), amount);
    EXPECT_EQ(UIDriver::findByTag(99), nullptr);
    EXPECT_EQ(UIDriver::findByText("确定"), ok);  // the button, not its inner title label
    EXPECT_EQ(UIDriver::findByText("隐藏"), nullptr);
    // Passing box limits the search to the views inside it.
    auto labels = UIDriver::findByClass("Label", box.get());
    // Membership is tested and not the whole list, so other labels inside box, such as a button's
    // title label, do not matter.
    EXPECT_NE(std::find(labels.begin(), labels.end(), amount), labels.end());
    EXPECT_EQ(std::find(labels.begin(), labels.end(), hidden), labels.end());
    EXPECT_EQ(UIDriver::findFirst<Button>(), ok);
    EXPECT_FALSE(UIDriver::isTextVisible("隐藏"));

    // A window above the key window is searched first.
    auto top = std::make_shared<Window>();
    // The level puts this window above the key window, although it is never made key itself; once
    // it is hidden the search comes back to the button.
    top->windowLevel = Window::levelAlert;
    auto other = std::make_shared<Label>(Rect(0, 0, 100, 20));
    other->setText("确定");
    top->addSubview(other);
    top->setHidden(false);
    EXPECT_EQ(UIDriver::findByText("确定"), other);
    top->setHidden(true);
    EXPECT_EQ(UIDriver::findByText("确定"), ok);
}

TEST_F(Fixture, NavigationBarFollowsItemChangesOfTheScreenOnTop) {
    auto home = std::make_shared<JournalScreen>("home");
    auto nav = std::make_shared<NavigationController>(home);
    show(nav);
    auto detail = std::make_shared<JournalScreen>("detail");
    nav->pushViewController(detail, false);
    int edits = 0, saves = 0;
    // The edit button swaps itself for a save button from its own action.
    detail->navigationItem()->setRightBarButtonItem(BarButtonItem::withTitle("编辑", BarButtonItemStyle::Plain, [&](BarButtonItem&) {
        ++edits;
        // The item is replaced while its own action is still running. The bar must take this up at
        // once, as the old title has to be gone and the new one ready to tap when tapText returns.
        detail->navigationItem()->setRightBarButtonItem(
            BarButtonItem::withTitle("保存", BarButtonItemStyle::Done, [&](BarButtonItem&) { ++saves; }));
    }));
    ASSERT_TRUE(UIDriver::tapText("编辑"));
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(UIDriver::isTextVisible("编辑"));
    ASSERT_TRUE(UIDriver::tapText("保存"));
    EXPECT_EQ(saves, 1);
    // Both titles change after the push, so the bar has to follow the top screen and the one below
    // it.
    detail->setTitle("订单详情");
    home->setTitle("首页");  // the back button carries the title of the screen below
    EXPECT_TRUE(UIDriver::isTextVisible("订单详情"));
    EXPECT_TRUE(UIDriver::isTextVisible("‹ 首页"));
    // Hiding the back button applies to the screen already on top and takes effect without a new
    // push.
    detail->navigationItem()->setHidesBackButton(true);
    EXPECT_FALSE(UIDriver::isTextVisible("‹ 首页"));
}
