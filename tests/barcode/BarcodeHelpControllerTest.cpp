/*
 * Presents the help controller in a 320 by 480 window and checks what its page shows, which script
 * it is sent and where its links lead. Tests that need the page go through the fixture's present,
 * which runs the main loop until the web view is visible; later steps run the loop again until a
 * title, a script count or a presented alert changes. Text checks read the web view, while the
 * contrast and tap checks render the window and work on its pixels. The application object is
 * shared state, so its URL handler and opened addresses are reset around the tests.
 */
#include "barcode/BarcodeHelpController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

using platform::InterfaceOrientation;
using platform::RunLoop;
using pos::BarcodeHelpController;

namespace {

// The reason decides which of the two shows: INFO, which is also the default, gives this one and
// FAIL gives the next.
constexpr const char* kInfoText = "把条码放进取景框，识别到条码后会自动返回。";
constexpr const char* kFailText = "这张图片中没有找到条码，请重新拍摄。";

// Compares whole paragraphs, so a paragraph that merely contains the text does not count and the
// constants above must match the page exactly.
bool showsParagraph(const platform::WebView& web, const char* text) {
    const auto& paragraphs = web.paragraphs();
    return std::find(paragraphs.begin(), paragraphs.end(), text) != paragraphs.end();
}

// Claims the finish call and counts it without dismissing anything, so a test can tell a Done that
// was handed over from one the controller carried out itself.
class FinishCounter : public pos::BarcodeHelpDelegate {
public:
    bool answersHelpControllerDidFinish() const override { return true; }
    void helpControllerDidFinish(BarcodeHelpController&) override { ++finished; }
    int finished = 0;
};

class BarcodeHelpControllerTest : public ::testing::Test {
protected:
    // The handler accepts any address, so an outside link the user confirms ends up in openedURLs;
    // it is installed after the reset so that it belongs to the fresh state.
    void SetUp() override {
        platform::Application::shared().reset();
        platform::Application::shared().setURLHandler([](const std::string&) { return true; });
        host = std::make_shared<platform::ViewController>();
        window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }
    // The window goes first, while the application state it was shown under is still in place.
    void TearDown() override {
        window.reset();
        platform::Application::shared().reset();
    }
    // A reason of nullopt leaves the controller to its default. The page loads asynchronously and
    // stays hidden until it is ready, so callers can read its title, paragraphs and scripts on
    // return. A timeout is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    std::shared_ptr<BarcodeHelpController> present(std::optional<std::string> reason) {
        auto help = std::make_shared<BarcodeHelpController>(std::move(reason));
        host->presentViewController(help, false);
        EXPECT_TRUE(RunLoop::main()->runUntil([&] { return !help->webView()->isHidden(); }, platform::seconds(20)));
        return help;
    }
    std::shared_ptr<platform::ViewController> host;
    std::shared_ptr<platform::Window> window;
};

TEST_F(BarcodeHelpControllerTest, PageIsToldTheReasonBeforeItShowsAndAgainOnEachLoad) {
    auto help = present(std::nullopt);
    EXPECT_EQ(help->reason(), "INFO");
    // The web view has only just become visible, so one recorded script at this point means the
    // page was told its reason while still hidden.
    EXPECT_EQ(help->webView()->scriptsRun(), std::vector<std::string>{"onBarcodeHelp({reason:\"INFO\"});"});
    EXPECT_EQ(help->webView()->title(), "扫描帮助");
    EXPECT_EQ(help->toolbar()->items().size(), 2u) << "flexible space and Done";

    // Rotating reloads the page, which has then forgotten its reason: it is told again.
    help->willAnimateRotationToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0);
    // scriptsRun keeps its entries across loads, so the reload shows up as a second entry rather
    // than a replaced one.
    EXPECT_TRUE(
        RunLoop::main()->runUntil([&] { return help->webView()->scriptsRun().size() == 2u; }, platform::seconds(20)))
        << "the reloaded page told its reason";
    EXPECT_TRUE(showsParagraph(*help->webView(), kInfoText));
}

// Undoes the sRGB curve for each channel and weights the results by how bright the eye finds them.
// The weights add up to 1, so black gives 0 and white gives 1; mid grey 128 gives about 0.22, not
// 0.5, which is why raw channel values cannot be compared directly.
double relativeLuminance(const platform::Pixel& p) {
    const auto linear = [](uint8_t channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p.r) + 0.7152 * linear(p.g) + 0.0722 * linear(p.b);
}

// The page tells why it was opened (and only that), in text that stands out from its dark
// ground: the brightest text against the page's ground, measured in the picture.
TEST_F(BarcodeHelpControllerTest, PageShowsTheTextOfItsReasonReadably) {
    // Each case names the text that must show and the one that must be left out, so a page that
    // showed both paragraphs would fail.
    const struct {
        std::optional<std::string> reason;
        const char* shown;
        const char* left;
    } cases[] = {{std::nullopt, kInfoText, kFailText}, {"FAIL", kFailText, kInfoText}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason.value_or("none"));
        // gtest has already run SetUp once for this test; calling it again gives this case a new
        // host and window. Together with the TearDown at the end of the loop this needs both
        // functions to be repeatable, since gtest also runs TearDown after the body.
        SetUp();
        auto help = present(c.reason);
        const auto& paragraphs = help->webView()->paragraphs();
        const auto shows = [&](const char* text) {
            return std::find(paragraphs.begin(), paragraphs.end(), text) != paragraphs.end();
        };
        EXPECT_TRUE(shows(c.shown)) << c.shown;
        EXPECT_FALSE(shows(c.left)) << c.left;

        // The picture has two pixels per point, so every coordinate taken from the page's
        // rectangle is doubled before it is used as a pixel index.
        auto shown = window->renderImage(2);
        ASSERT_TRUE(shown);
        // The bounds are in the web view's own coordinates; the picture is of the window, so
        // toolbar or offset would otherwise shift the sampled area.
        const platform::Rect page = help->webView()->convertRectTo(help->webView()->bounds(), window.get());
        // The ground is sampled two pixels in from the page's bottom right corner, where no text
        // is expected. With a right edge at 320 points that is column 638.
        const double ground = relativeLuminance(shown->pixel(static_cast<int>(page.maxX() * 2) - 2,
                                                             static_cast<int>(page.maxY() * 2) - 2));
        double brightest = 0;
        for (int y = static_cast<int>(page.minY() * 2); y < static_cast<int>(page.maxY() * 2); ++y)
            for (int x = static_cast<int>(page.minX() * 2); x < static_cast<int>(page.maxX() * 2); ++x)
                brightest = std::max(brightest, relativeLuminance(shown->pixel(x, y)));
        // This is the usual contrast ratio, with 0.05 added on both sides so a black ground does
        // not divide by zero. White on black gives 1.05 / 0.05 = 21; on a black ground the
        // brightest text needs a luminance of at least 0.30 to reach 7.
        EXPECT_GE((brightest + 0.05) / (ground + 0.05), 7.0) << "text against the page's ground";
        TearDown();
    }
}

// Pairs a raw reason with the exact script text it must produce.
struct ScriptCase {
    const char* reason;
    const char* script;
};

// Whatever the reason holds, it stays inside the quoted string of the one call.
TEST_F(BarcodeHelpControllerTest, ReasonIsQuotedBeforeItGoesIntoTheScript) {
    const ScriptCase cases[] = {
        {"FAIL", R"(onBarcodeHelp({reason:"FAIL"});)"},
        {R"(x"});alert(1);//)", R"(onBarcodeHelp({reason:"x\"});alert(1);//"});)"},
        {"a\\\"b", R"(onBarcodeHelp({reason:"a\\\"b"});)"},
        {"line\nbreak</script>", R"(onBarcodeHelp({reason:"line\nbreak\x3C/script>"});)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BarcodeHelpController::helpScript(c.reason), c.script) << c.reason;
}

TEST_F(BarcodeHelpControllerTest, InsideLinksAddBackAndOutsideLinksAskFirst) {
    auto help = present("FAIL");
    auto web = help->webView();
    ASSERT_TRUE(web->followLink("barcode-help-tips.html"));
    // Both pages load into the same web view, so the title is what tells which one has finished
    // loading.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return web->title() == "扫描技巧"; }, platform::seconds(20)));
    EXPECT_EQ(help->toolbar()->items().front(), help->backButton());
    EXPECT_FALSE(showsParagraph(*web, kFailText));
    help->backButton()->trigger();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return web->title() == "扫描帮助"; }, platform::seconds(20)));
    EXPECT_NE(help->toolbar()->items().front(), help->backButton());
    // Back on the help page, it says again why it was opened; the tips page is told nothing.
    EXPECT_TRUE(showsParagraph(*web, kFailText));
    // The first load and the reload after Back make two; a script sent to the tips page would make
    // three.
    EXPECT_EQ(web->scriptsRun().size(), 2u);

    // Declining comes first, so the count of opened addresses can be checked as 0 and then 1
    // without a reset between the passes.
    for (bool ok : {false, true}) {
        web->followLink("https://www.example.invalid/barcode");
        // The alert is already presented when followLink returns, so the loop need not run here.
        auto alert = std::dynamic_pointer_cast<platform::AlertController>(help->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Open External Link");
        EXPECT_EQ(alert->message(), "Close this application and open link in Safari?");
        EXPECT_EQ(web->title(), "扫描帮助") << "an outside link never loads in the page";
        alert->triggerAction(alert->actions()[ok ? 1 : 0]);
        // The old alert has to be gone before the next pass, which would otherwise pick it up as
        // the answer to its own link.
        RunLoop::main()->runUntil([&] { return !help->presentedViewController(); }, platform::seconds(20));
        EXPECT_EQ(platform::Application::shared().openedURLs().size(), ok ? 1u : 0u);
    }
    EXPECT_EQ(platform::Application::shared().openedURLs().back(), "https://www.example.invalid/barcode");
}

// Without anything to hand an outside address to (the desktop), OK does not end silently: the
// user is told in the app's language, with the address, and the page stays.
TEST_F(BarcodeHelpControllerTest, OutsideLinkThePlatformCannotOpenIsTold) {
    // Replaces the accepting handler from SetUp, and must come before the link is confirmed.
    platform::Application::shared().setURLHandler(nullptr);
    auto help = present(std::nullopt);
    auto web = help->webView();
    const std::string link = "https://www.example.invalid/barcode";
    web->followLink(link);
    auto ask = std::dynamic_pointer_cast<platform::AlertController>(help->presentedViewController());
    ASSERT_TRUE(ask);
    ask->triggerAction(ask->actions()[1]);
    auto told = std::dynamic_pointer_cast<platform::AlertController>(help->presentedViewController());
    // The first alert could still be the presented one, so a non-null pointer is not enough: it
    // has to be a different object.
    ASSERT_TRUE(told && told != ask) << "OK said nothing";
    EXPECT_EQ(told->title(), BarcodeHelpController::kLinkNotOpenedTitle);
    EXPECT_EQ(told->message(), link);
    // There is nothing left to choose, so the notice has a single action that closes it.
    ASSERT_EQ(told->actions().size(), 1u);
    told->triggerAction(told->actions()[0]);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !help->presentedViewController(); }, platform::seconds(20)));
    EXPECT_EQ(web->title(), "扫描帮助");
    EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
}

TEST_F(BarcodeHelpControllerTest, DoneGoesToTheDelegateOrDismisses) {
    auto help = present(std::nullopt);
    FinishCounter delegate;
    help->setDelegate(&delegate);
    help->dismiss();
    EXPECT_EQ(delegate.finished, 1);
    // A delegate that answers takes over the dismissal. This one only counts, so the help stays
    // up.
    EXPECT_EQ(host->presentedViewController(), help);
    // With no delegate the controller dismisses itself. Clearing it also leaves no pointer to the
    // local counter, which is destroyed before help is.
    help->setDelegate(nullptr);
    help->dismiss();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return !host->presentedViewController(); }, platform::seconds(20)));
}

TEST_F(BarcodeHelpControllerTest, OrientationsFollowTheBitsOrThePresenter) {
    // Never presented, so its own bits decide. They start without Portrait, and setting that bit
    // leaves LandscapeLeft off.
    BarcodeHelpController alone;
    EXPECT_FALSE(alone.isInterfaceOrientationSupported(InterfaceOrientation::Portrait));
    alone.setInterfaceOrientationSupported(InterfaceOrientation::Portrait, true);
    EXPECT_TRUE(alone.isInterfaceOrientationSupported(InterfaceOrientation::Portrait));
    EXPECT_FALSE(alone.isInterfaceOrientationSupported(InterfaceOrientation::LandscapeLeft));

    // Once presented, the answer is taken from the host, whatever it is, so the two are compared
    // instead of being checked against fixed values.
    auto help = present(std::nullopt);
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft})
        EXPECT_EQ(help->shouldAutorotateToInterfaceOrientation(o), host->shouldAutorotateToInterfaceOrientation(o));
}

// The page's links as a person sees them: drawn in the page's link colour (#7fb2ff, blue above
// the grey text), each line of them found in the picture, top first, by its centre in points.
std::vector<platform::Point> linksOnScreen(platform::Window& window, const platform::WebView& web) {
    auto shown = window.renderImage(2);
    // An empty list makes the caller's check on the number of links fail before any index is used.
    if (!shown) return {};
    const platform::Rect page = web.convertRectTo(web.bounds(), &window);
    // The extent of one drawn line of link text in pixels, with all four edges inclusive.
    struct Band {
        int top, bottom, left, right;
    };
    std::vector<Band> bands;
    // Rows must be the outer loop: bands are then created from the top down, and comparing with
    // the last band alone is enough to place a pixel.
    for (int y = static_cast<int>(page.minY() * 2); y < static_cast<int>(page.maxY() * 2); ++y) {
        for (int x = static_cast<int>(page.minX() * 2); x < static_cast<int>(page.maxX() * 2); ++x) {
            const platform::Pixel p = shown->pixel(x, y);
            // The link colour has blue 255 and red 127, a lead of 128, while grey has none. The
            // threshold of 60 also keeps many of the softened edge pixels of the letters.
            if (p.b < p.r + 60) continue;
            // Gaps of up to 8 pixels, or 4 points, stay within a line, so letters with separate
            // strokes are not split. With a bottom of 100, row 108 still joins and row 109 starts
            // a new band.
            if (bands.empty() || y > bands.back().bottom + 8) bands.push_back({y, y, x, x});
            Band& band = bands.back();
            band.bottom = y;
            band.left = std::min(band.left, x);
            band.right = std::max(band.right, x);
        }
    }
    std::vector<platform::Point> centres;
    // Dividing by 4 halves the sum for the middle and halves it again from pixels to points: edges
    // 40 and 200 give 60 points.
    for (const Band& band : bands) centres.push_back({(band.left + band.right) / 4.0, (band.top + band.bottom) / 4.0});
    return centres;
}

void tapAt(platform::Window& window, platform::Point point) {
    window.touchDown(point);
    window.touchUp(point);
}

// A tap on "更多技巧" opens the tips inside the page, with Back; a tap on the outside link asks
// before the platform opens it. Both links are drawn in the page's link colour, not the text's.
TEST_F(BarcodeHelpControllerTest, TappedLinksOpenInsideOrAskFirst) {
    auto help = present(std::nullopt);
    auto web = help->webView();
    const auto links = linksOnScreen(*window, *web);
    ASSERT_EQ(links.size(), 2u) << "two lines drawn in the link colour";

    // Bands run from the top down, so index 0 is the tips link and index 1 the outside link.
    tapAt(*window, links[0]);
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return web->title() == "扫描技巧"; }, platform::seconds(20)));
    EXPECT_EQ(help->toolbar()->items().front(), help->backButton());
    help->backButton()->trigger();
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return web->title() == "扫描帮助"; }, platform::seconds(20)));

    // The page loaded again shows its reason again, above the links.
    EXPECT_TRUE(showsParagraph(*web, kInfoText));
    // The positions are measured again because the page has been loaded anew since the first
    // picture.
    const auto linksAgain = linksOnScreen(*window, *web);
    ASSERT_EQ(linksAgain.size(), 2u);
    tapAt(*window, linksAgain[1]);
    auto alert = std::dynamic_pointer_cast<platform::AlertController>(help->presentedViewController());
    ASSERT_TRUE(alert) << "the outside link asks first";
    EXPECT_EQ(alert->title(), "Open External Link");
    EXPECT_EQ(web->title(), "扫描帮助");
    EXPECT_TRUE(platform::Application::shared().openedURLs().empty());
    alert->triggerAction(alert->actions()[0]);
    RunLoop::main()->runUntil([&] { return !help->presentedViewController(); }, platform::seconds(20));

    // A tap on plain text follows nothing.
    const size_t scripts = web->scriptsRun().size();
    tapAt(*window, {linksAgain[0].x, linksAgain[0].y - 40});
    // The condition never holds, so the loop runs for the full 50 milliseconds and gives a wrongly
    // followed link time to show an effect.
    RunLoop::main()->runUntil([] { return false; }, platform::milliseconds(50));
    EXPECT_EQ(web->title(), "扫描帮助");
    EXPECT_FALSE(help->presentedViewController());
    EXPECT_EQ(web->scriptsRun().size(), scripts);
}

}  // namespace
