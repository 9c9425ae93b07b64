// Layer geometry, conversion, autoresizing, animation records and the application object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ShapeLayer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/RealTimeWait.h"

using namespace platform;

namespace {

// Checks the UI classes from the outside: each test builds views, layers, windows or the
// application object, drives them through public calls and asserts on the frames, pixels, events
// or return values that result. Tests that depend on time shrink the clock's scale and poll a
// condition with a 30 s bound, so a wait ends as soon as the condition holds. The clock scale, the
// shared application and the environment variables outlive a test, so a test that changes them
// resets or restores them. The small helper types either record callbacks in order or paint known
// colours, which lets one comparison check a whole sequence or a single pixel.
struct Recorder : AnimationDelegate {
    void animationDidStart(Animation&) override { events.push_back("start"); }
    void animationDidStop(Animation&, bool finished) override { events.push_back(finished ? "stop" : "removed"); }
    std::vector<std::string> events;
};

}  // namespace

TEST(View, ConvertsPointsThroughTransformsAndBounds) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
    auto box = std::make_shared<View>(Rect(100, 100, 100, 50));
    auto inner = std::make_shared<View>(Rect(10, 30, 20, 20));
    root->addSubview(box);
    box->addSubview(inner);
    // With no transforms yet the frame origins simply add up: 100 + 10 and 100 + 30.
    EXPECT_EQ(inner->convertPointTo({0, 0}, root.get()), (Point{110, 130}));
    // Moving the bounds origin down by 20 shifts the content up by 20, so y goes from 130 to 110.
    // The null target below gives coordinates of the top of the tree, here root, since there is no
    // window.
    box->setBounds(Rect(0, 20, 100, 50));  // scrolled by 20
    EXPECT_EQ(inner->convertPointTo({0, 0}, nullptr), (Point{110, 110}));
    box->setTransform(AffineTransform::scale(2, 2));  // about the centre (150, 125)
    // The bounds centre is (50, 45), so inner's origin (10, 30) lies (-40, -15) from it. Doubled,
    // that is (-80, -30) from (150, 125), so p is (70, 95).
    Point p = inner->convertPointTo({0, 0}, root.get());
    EXPECT_NEAR(p.x, 150 + (10 - 50) * 2, 1e-9);
    EXPECT_NEAR(p.y, 125 + (30 - 45) * 2, 1e-9);  // bounds y 20..70, centre 45
    Point back = inner->convertPointFrom(p, root.get());
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    // One unit in from p is half a unit inside inner, because the scale of 2 applies to it as
    // well. Root and box contain the point too; the deepest view is the answer.
    EXPECT_EQ(root->hitTest(p + Point{1, 1}, nullptr), inner);
    // A view that takes no interaction drops out of hit testing, and the touch falls to the box
    // behind it.
    inner->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest(p + Point{1, 1}, nullptr), box);
    // No tag has been set on these views, so all three match 0 and the search has to answer with
    // the view it starts from.
    EXPECT_EQ(root->viewWithTag(0), root);
    inner->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), inner);
}

TEST(View, AutoresizingFollowsTheMask) {
    auto parent = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto fill = std::make_shared<View>(Rect(10, 10, 300, 460));
    fill->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto bottom = std::make_shared<View>(Rect(0, 436, 320, 44));
    bottom->setAutoresizingMask(FlexibleTopMargin | FlexibleWidth);
    auto fixed = std::make_shared<View>(Rect(5, 5, 10, 10));
    parent->addSubview(fill);
    parent->addSubview(bottom);
    parent->addSubview(fixed);
    // The width grows by 248 and the height shrinks by 160, and each flexible part takes the whole
    // change on its axis. Fill becomes 300 + 248 by 460 - 160; bottom moves up to 436 - 160 = 276
    // and keeps its height of 44. The view without a mask keeps its frame.
    parent->setFrame(Rect(0, 0, 568, 320));
    EXPECT_EQ(fill->frame(), Rect(10, 10, 548, 300));
    EXPECT_EQ(bottom->frame(), Rect(0, 276, 568, 44));
    EXPECT_EQ(fixed->frame(), Rect(5, 5, 10, 10));
}

TEST(Layer, AnimationRecordsStopInOrderAndTransactionsComplete) {
    // At this scale the 0.8 s animation takes about 8 ms of real time.
    Clock::setTimeScale(0.01);
    auto layer = std::make_shared<Layer>();
    auto recorder = std::make_shared<Recorder>();
    auto slow = BasicAnimation::withKeyPath("position.x");
    slow->duration = 0.8;
    slow->delegate = recorder;
    // Same key path as slow, but stored under another key below, so the two records live side by
    // side and neither replaces the other.
    auto bounce = KeyframeAnimation::withKeyPath("position.x");
    bounce->values = {0.0, 50.0, 0.0};
    bounce->duration = 0.3;
    bounce->removedOnCompletion = false;
    std::vector<std::string> order;
    Transaction::begin();
    // Set before the animations are added, so that they count towards this transaction. The block
    // writes to a local by reference, which is why the test waits for it below.
    Transaction::setCompletionBlock([&] { order.push_back("transaction"); });
    layer->addAnimation(slow, "slow");
    layer->addAnimation(bounce, "bouncing");
    Transaction::commit();
    // The run loop has not turned since the commit, so neither record can have finished yet.
    EXPECT_EQ(layer->animationKeys().size(), 2u);
    testsupport::runUntilReal([&] { return !order.empty(); }, std::chrono::seconds(30));
    // The transaction completes after its longest animation, so slow's delegate has heard both
    // events by then.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(layer->animationForKey("slow"), nullptr);
    EXPECT_NE(layer->animationForKey("bouncing"), nullptr);  // kept: not removed on completion
    // Replacing a running record stops the old one unfinished.
    auto again = BasicAnimation::withKeyPath("opacity");
    again->delegate = recorder;
    again->duration = 10;
    layer->addAnimation(again, "fade");
    // Taken away long before its 10 s are up, the animation reports finished as false, which the
    // recorder stores as "removed".
    layer->removeAnimationForKey("fade");
    // The recorder is shared with slow, so its two earlier events count: start, stop, start,
    // removed makes four.
    testsupport::runUntilReal([&] { return recorder->events.size() == 4; }, std::chrono::seconds(30));
    EXPECT_EQ(recorder->events.back(), "removed");
    Clock::setTimeScale(1);
}

TEST(Layer, RendersShapesMasksAndCornerClipping) {
    auto layer = std::make_shared<Layer>();
    layer->setFrame(Rect(0, 0, 40, 40));
    layer->backgroundColor = Color::rgb255(0, 0, 255);
    layer->cornerRadius = 10;
    layer->masksToBounds = true;
    auto shape = std::make_shared<ShapeLayer>();
    shape->setFrame(Rect(0, 0, 40, 40));
    // Covers the right half, x 20 to 40. The pixel at x 10 therefore shows the layer's background
    // and the one at x 30 the shape.
    shape->path = BezierPath::rect(Rect(20, 0, 20, 40));
    shape->fillColor = Color::rgb255(255, 0, 0);
    layer->addSublayer(shape);
    auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
    layer->renderInContext(*ctx);
    auto img = ctx->makeImage();
    EXPECT_EQ(img->pixel(10, 20), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(img->pixel(30, 20), (Pixel{255, 0, 0, 255}));
    // The point lies inside the red path, but the corner's arc is centred on (30, 10) and the
    // pixel's middle is about 13.4 away, beyond the radius of 10. Alpha 0 shows that the mask cuts
    // sublayers as well as the background.
    EXPECT_EQ(img->pixel(39, 0).a, 0);  // clipped by the corner
    layer->opacity = 0.5;
    // A fresh context, because the half-opaque layer would otherwise blend over the first
    // rendering. Half of 255 is 127.5, hence 128 with a tolerance.
    auto ctx2 = GraphicsContext::makeImageContext({40, 40}, false, 1);
    layer->renderInContext(*ctx2);
    EXPECT_NEAR(ctx2->makeImage()->pixel(10, 20).a, 128, 2);
}

TEST(ImageView, PlaysItsFramesOnTheClock) {
    Clock::setTimeScale(0.01);
    auto view = std::make_shared<ImageView>(Rect(0, 0, 10, 10));
    // Each frame carries its index in the red channel, so one pixel tells which frame is
    // displayed. Eight frames in 1 s give 0.125 s each.
    for (int i = 0; i < 8; ++i) view->animationImages.push_back(Image::fromPixels(1, 1, {uint8_t(i), 0, 0, 255}));
    view->animationDuration = 1.0;
    // The frames turn while the view is on screen.
    auto window = std::make_shared<Window>();
    window->addSubview(view);
    window->setHidden(false);
    view->startAnimating();
    // Starting displays the first frame at once, before the run loop has turned.
    EXPECT_EQ(view->displayedImage()->pixel(0, 0).r, 0);
    testsupport::runUntilReal([&] { return view->displayedImage()->pixel(0, 0).r == 3; }, std::chrono::seconds(30));
    EXPECT_EQ(view->displayedImage()->pixel(0, 0).r, 3);
    view->stopAnimating();
    EXPECT_FALSE(view->isAnimating());
    Application::shared().reset();
    Clock::setTimeScale(1);
}

TEST(Application, LifecycleURLsAndBackgroundTasks) {
    struct Delegate : ApplicationDelegate {
        bool didFinishLaunching(Application&) override { log.push_back("launch"); return true; }
        void didEnterBackground(Application&) override { log.push_back("background"); }
        void didBecomeActive(Application&) override { log.push_back("active"); }
        bool openURL(Application&, const std::string& url, const std::string& source) override {
            log.push_back("open " + url + " from " + source);
            return true;
        }
        void performFetch(Application&, std::function<void(BackgroundFetchResult)> done) override {
            log.push_back("fetch");
            done(BackgroundFetchResult::NewData);
        }
        std::vector<std::string> log;
    };
    auto& app = Application::shared();
    app.reset();
    auto delegate = std::make_shared<Delegate>();
    app.setDelegate(delegate);
    EXPECT_TRUE(app.launch());
    // The refusal must also skip the delegate: the log compared below holds a single "fetch",
    // although a fetch is asked for twice.
    EXPECT_FALSE(app.performBackgroundFetch());  // no fetch interval set
    app.setMinimumBackgroundFetchInterval(Application::fetchIntervalMinimum);
    app.enterBackground();
    EXPECT_TRUE(app.performBackgroundFetch());
    EXPECT_TRUE(app.receiveURL("pos://pay?amount=1", "com.partner"));
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"launch", "active", "background", "fetch",
                                                       "open pos://pay?amount=1 from com.partner"}));
    EXPECT_FALSE(app.openURL("https://store/app"));  // no handler installed
    app.setURLHandler([](const std::string&) { return true; });
    EXPECT_TRUE(app.openURL("https://store/app"));
    int expired = 0;
    auto task = app.beginBackgroundTask([&] { ++expired; });
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    app.expireBackgroundTasks();
    // Ending a task that has already expired must not run its handler again, so the count stays at
    // 1.
    app.endBackgroundTask(task);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(app.backgroundTaskCount(), 0u);
    int changes = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(Application::willChangeStatusBarOrientationNotification,
                                                                  nullptr, [&](const Notification&) { ++changes; });
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(app.statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(changes, 1);
    // The observer refers to a local counter, so it has to go before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    // Windows: the key window and levels.
    auto normal = std::make_shared<Window>();
    auto alert = std::make_shared<Window>();
    alert->windowLevel = Window::levelAlert;
    alert->makeKeyAndVisible();
    normal->makeKeyAndVisible();
    // The level outranks the order of showing: normal was shown last, yet alert stays at the end
    // of the list. The key window follows the latest request instead, whatever the level.
    EXPECT_EQ(app.windows().back(), alert);
    EXPECT_EQ(app.keyWindow(), normal);
    // Hiding takes the window out of the application's list and leaves alert alone there.
    normal->setHidden(true);
    EXPECT_EQ(app.windows().size(), 1u);
    app.reset();
}

TEST(Transform3D, RotationsComposeAndFlattenToTheAffinePart) {
    // A quarter turn about z takes (1, 0) to (0, 1). The cosine of M_PI / 2 is not exactly zero in
    // floating point, hence the tolerances.
    auto t = Transform3D::rotation(M_PI / 2, 0, 0, 1);
    AffineTransform flat = t.affine();
    Point p = flat.apply(Point{1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
    EXPECT_TRUE(t.isAffine());
    auto door = Transform3D::identity();
    // The perspective term. An affine transform cannot hold it, so isAffine() is false below, and
    // affine() gives the flat part alone.
    door.m34 = -0.001;
    // The translation is applied after the rotation, so tx keeps the full 20. The other way round,
    // the turn would shrink it to about 10.
    door = door.rotated(M_PI / 3, 0, 1, 0).concat(Transform3D::translation(20, 0, 0));
    EXPECT_FALSE(door.isAffine());
    EXPECT_NEAR(door.affine().a, 0.5, 0.02);  // x shrinks by about cos(60°)
    EXPECT_NEAR(door.affine().tx, 20, 1e-12);
    auto layer = std::make_shared<Layer>();
    layer->setFrame(Rect(0, 0, 100, 50));
    layer->setTransform3D(door);
    // The width of 100 is halved by the 60° turn; the tolerance leaves room for the perspective.
    EXPECT_NEAR(layer->frame().width(), 50, 2);
    EXPECT_EQ(Transform3D::fromAffine(AffineTransform::scale(2, 3)).affine(), AffineTransform::scale(2, 3));
}

TEST(DisplayLink, CallsBackEachFrameUntilInvalidatedAndSpinnerTurns) {
    Clock::setTimeScale(0.01);
    int frames = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++frames; });
    // Asks for a call on every second frame. The test checks that calls keep coming, not their
    // rate.
    link->frameInterval = 2;
    link->addToMainRunLoop();
    testsupport::runUntilReal([&] { return frames >= 5; }, std::chrono::seconds(30));
    link->invalidate();
    int seen = frames;
    // The predicate never holds, so the loop runs its full 0.2 s, time in which a link that was
    // still alive would add frames.
    RunLoop::main()->runUntil([] { return false; }, seconds(0.2));
    EXPECT_EQ(frames, seen);

    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
    auto window = std::make_shared<Window>();
    window->addSubview(spinner);
    window->setHidden(false);
    // The spinner hides itself while stopped; starting and stopping switch its visibility.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    testsupport::runUntilReal([&] { return spinner->step() >= 2; }, std::chrono::seconds(30));
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    Application::shared().reset();
    Clock::setTimeScale(1);
}

namespace {

// Paints itself red and then clears a band, as an eraser stroke does.
class Erased : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& context, const Rect&) override {
        context.setFillColor(Color::rgb255(255, 0, 0));
        context.fillRect(bounds());
        context.setBlendMode(BlendMode::Clear);
        // The band covers y 10 to 20, so the tests sample y 5 outside it and y 15 inside it.
        context.fillRect(Rect(0, 10, bounds().width(), 10));
    }
};

}  // namespace

TEST(View, ClearingInDrawRectClearsOnlyTheViewsOwnDrawing) {
    auto parent = std::make_shared<View>(Rect(0, 0, 40, 40));
    parent->setBackgroundColor(Color::rgb255(0, 0, 255));
    auto child = std::make_shared<Erased>(Rect(0, 0, 40, 40));
    child->setBackgroundColor(Color::rgb255(0, 255, 0));
    parent->addSubview(child);
    auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
    parent->layer()->renderInContext(*ctx);
    auto img = ctx->makeImage();
    EXPECT_EQ(img->pixel(5, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(img->pixel(5, 15), (Pixel{0, 255, 0, 255}));  // the view's own background shows
    // With no background of its own, the child's cleared band must let the parent's blue through.
    // Had the clearing reached the parent's surface, the pixel would have lost that blue.
    child->setBackgroundColor(Color::clearColor());
    auto ctx2 = GraphicsContext::makeImageContext({40, 40}, false, 1);
    parent->layer()->renderInContext(*ctx2);
    EXPECT_EQ(ctx2->makeImage()->pixel(5, 15), (Pixel{0, 0, 255, 255}));  // and through it, the parent
}

namespace {

// Paints itself red and, once told to, clears a band as an eraser stroke does.
class LateEraser : public View {
public:
    using View::View;
    void drawRect(GraphicsContext& context, const Rect&) override {
        context.setFillColor(Color::rgb255(255, 0, 0));
        context.fillRect(bounds());
        if (!erasing) return;
        context.setBlendMode(BlendMode::Clear);
        context.fillRect(Rect(0, 10, bounds().width(), 10));
        // Put back because this context may be the parent's surface, where later drawing must not
        // go on clearing.
        context.setBlendMode(BlendMode::Normal);
    }
    bool erasing = false;
};

}  // namespace

// Views draw straight into their parent's surface once they have drawn without erasing; a
// view that starts erasing still erases only its own drawing.
TEST(View, ErasingThatStartsLaterStillClearsOnlyTheViewsOwnDrawing) {
    auto parent = std::make_shared<View>(Rect(0, 0, 40, 40));
    parent->setBackgroundColor(Color::rgb255(0, 0, 255));
    auto child = std::make_shared<LateEraser>(Rect(0, 0, 40, 40));
    parent->addSubview(child);
    // Each call starts from an empty image, so whatever carries over between frames is held by the
    // views and their layers, not by old pixels.
    auto render = [&] {
        auto ctx = GraphicsContext::makeImageContext({40, 40}, false, 1);
        parent->layer()->renderInContext(*ctx);
        return ctx->makeImage();
    };
    // Two frames without erasing bring the child to the state in which it draws straight into its
    // parent's surface, the starting point for the switch below.
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(render()->pixel(5, 15), (Pixel{255, 0, 0, 255}));

    // Asking for a redraw: the very next frame is right.
    child->erasing = true;
    child->setNeedsDisplay();
    // The first pass is the frame in which erasing begins, the second one follows it; the printed
    // index tells which of them failed.
    for (int frame = 0; frame < 2; ++frame) {
        auto img = render();
        EXPECT_EQ(img->pixel(5, 5), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(img->pixel(5, 15), (Pixel{0, 0, 255, 255})) << frame;
    }

    // Erasing that starts without a redraw request is right from the frame after it.
    child->erasing = false;
    child->setNeedsDisplay();
    render();
    render();
    child->erasing = true;
    // This result is dropped on purpose: without a redraw request, the frame that first meets the
    // erasing is not promised to be right.
    render();
    EXPECT_EQ(render()->pixel(5, 15), (Pixel{0, 0, 255, 255}));
}

TEST(Application, DesktopWindowOnlyForAPersonAtADisplay) {
    // A null pointer means the variable is unset, "" that it is set but empty. The cases expect a
    // window when either display variable is non-empty and neither of the last two is set.
    struct Case {
        const char* display;
        const char* wayland;
        const char* headless;
        const char* ci;
        bool shows;
    } cases[] = {
        {":0", nullptr, nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, nullptr, true},
        {nullptr, nullptr, nullptr, nullptr, false},
        {"", "", nullptr, nullptr, false},
        {":0", nullptr, "1", nullptr, false},
        {":0", nullptr, nullptr, "true", false},
    };
    // The order must match values[] in the loop below, since both are read with the same index.
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "POS_HEADLESS", "CI"};
    std::vector<std::optional<std::string>> saved;
    // Copied into strings because setenv may invalidate what getenv returned. The optional keeps
    // an unset variable apart from an empty one, so each can be restored exactly.
    for (const char* n : names) saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
    for (const auto& c : cases) {
        const char* values[] = {c.display, c.wayland, c.headless, c.ci};
        // All four variables are written for each case, so nothing leaks in from the case before
        // or from the machine running the test, where CI may well be set.
        for (int i = 0; i < 4; ++i) {
            if (values[i]) setenv(names[i], values[i], 1);
            else unsetenv(names[i]);
        }
        // A failed EXPECT lets the loop go on, so the restoring code below still runs; an ASSERT
        // would return before it.
        EXPECT_EQ(Application::showsDesktopWindow(), c.shows)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " " << (c.headless ? "headless" : "")
            << " " << (c.ci ? "ci" : "");
    }
    for (int i = 0; i < 4; ++i) {
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
        else unsetenv(names[i]);
    }
}

TEST(Application, LifecycleNotificationsFollowTheStateOnce) {
    auto& app = Application::shared();
    app.reset();
    std::vector<std::string> seen;
    std::vector<NotificationCenter::Token> tokens;
    // The observers are added before launch() so that the launch notifications are caught too. The
    // name is captured by value, as the loop variable changes, and must have at least 13
    // characters or substr throws.
    for (const char* name : {Application::didFinishLaunchingNotification, Application::willResignActiveNotification,
                             Application::didEnterBackgroundNotification, Application::willEnterForegroundNotification,
                             Application::didBecomeActiveNotification, Application::willTerminateNotification})
        tokens.push_back(NotificationCenter::defaultCenter().addObserver(name, nullptr, [&seen, name](const Notification&) {
            seen.push_back(std::string(name).substr(13));  // without the common prefix
        }));
    app.launch();
    app.enterBackground();
    app.enterBackground();  // already there: nothing new
    app.enterForeground();
    // The repeated call must stay silent as well: the expected list holds a single
    // WillEnterForeground.
    app.enterForeground();
    app.terminate();
    // The observers write to a local vector, so they are removed before it goes out of scope, and
    // before the reset below could add to it.
    for (auto t : tokens) NotificationCenter::defaultCenter().removeObserver(t);
    EXPECT_EQ(seen, (std::vector<std::string>{"DidFinishLaunchingNotification", "DidBecomeActiveNotification",
                                              "WillResignActiveNotification", "DidEnterBackgroundNotification",
                                              "WillEnterForegroundNotification", "DidBecomeActiveNotification",
                                              "WillTerminateNotification"}));
    // Terminating announces itself without first resigning active: the list has one
    // WillResignActive, from entering the background, and the state stays Active.
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);
    app.reset();
}
