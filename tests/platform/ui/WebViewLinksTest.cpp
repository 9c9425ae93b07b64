// The page view's text in its elements' colours and its links under a finger: each run of a
// paragraph keeps the colour of the element around it (a link without its own, the link
// colour), and a tap follows a link only when lifted on the link it came down on.
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using namespace platform;

namespace {

// Serves as the page view's delegate: it notes the address of each clicked link, in order, and
// refuses the load, while navigation of other types is allowed.
class LinkRecorder : public WebViewDelegate {
public:
    bool shouldStartLoad(WebView&, const std::string& url, WebViewNavigationType type) override {
        if (type == WebViewNavigationType::LinkClicked) followed.push_back(url);
        // Refusing a clicked link keeps the test page in place, so positions measured before the
        // first tap still hold for the second.
        return type != WebViewNavigationType::LinkClicked;
    }
    void didFinishLoad(WebView&) override { ++finished; }
    std::vector<std::string> followed;
    int finished = 0;
};

class WebViewLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Application::shared().reset();
        root = std::make_shared<ViewController>();
        window = std::make_shared<Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        web = std::make_shared<WebView>(Rect(0, 0, 320, 300));
        web->setBackgroundColor(Color::blackColor());
        // The delegate is set before the load starts, because the wait below ends only when
        // didFinishLoad has raised the count to one.
        web->delegate = &recorder;
        root->view()->addSubview(web);
        web->loadHTMLString(
            "<html><body style=\"color:#e6e6e6\"><p>请看 <a href=\"tips.html\">这里</a> 的说明</p>"
            "<p><a href=\"https://example.invalid/\" style=\"color:#7fb2ff\">网上说明</a></p>"
            "<p><span style=\"color:#ff0000\">红字</span>之后</p></body></html>",
            "file:///help/");
        EXPECT_TRUE(RunLoop::main()->runUntil([&] { return recorder.finished == 1; }, seconds(5)));
        window->layoutIfNeeded();
    }
    void TearDown() override {
        // The view points at a member of this fixture, so the pointer is cleared before the
        // application is reset and the members are destroyed.
        web->delegate = nullptr;
        Application::shared().reset();
    }
    // The centres of the lines drawn blue (links), top first, in window points.
    std::vector<Point> blueLines() {
        auto shown = window->renderImage(1);
        std::vector<std::pair<int, int>> bands;  // first and last row
        std::vector<std::pair<int, int>> spans;  // first and last column
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 320; ++x) {
                const Pixel p = shown->pixel(x, y);
                // Blue must exceed red by at least 60. The two link colours differ by 238 and 128
                // (0xff - 0x7f), while grey and the black background give 0 and red is negative.
                // Faint edge pixels of a link may fall short and are skipped.
                if (p.b < p.r + 60) continue;
                // Rows come top down, so a gap of more than four rows without blue starts a new
                // line: after a last row of 20, row 24 still joins and row 25 opens another. Two
                // links side by side would merge into one band.
                if (bands.empty() || y > bands.back().second + 4) {
                    bands.push_back({y, y});
                    spans.push_back({x, x});
                }
                bands.back().second = y;
                // Columns start over on each row, so the span needs both a minimum and a maximum,
                // whereas the last row only grows.
                spans.back().first = std::min(spans.back().first, x);
                spans.back().second = std::max(spans.back().second, x);
            }
        std::vector<Point> centres;
        for (size_t i = 0; i < bands.size(); ++i)
            centres.push_back({(spans[i].first + spans[i].second) / 2.0, (bands[i].first + bands[i].second) / 2.0});
        return centres;
    }
    LinkRecorder recorder;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> web;
};

}  // namespace

TEST_F(WebViewLinksTest, EachRunKeepsItsElementsColour) {
    const Color grey = Color::rgb255(0xe6, 0xe6, 0xe6), linkBlue = Color::rgb255(0, 0, 238),
                pageBlue = Color::rgb255(0x7f, 0xb2, 0xff), red = Color::rgb255(0xff, 0, 0);
    // Pieces drop the spaces beside the link, which paragraphs() keeps, and href stays as written
    // in the page, not resolved.
    const std::vector<std::vector<WebView::Piece>> expected{
        {{"请看", grey, ""}, {"这里", linkBlue, "tips.html"}, {"的说明", grey, ""}},
        {{"网上说明", pageBlue, "https://example.invalid/"}},
        {{"红字", red, ""}, {"之后", grey, ""}},
    };
    const auto& pieces = web->paragraphPieces();
    ASSERT_EQ(pieces.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) {
        ASSERT_EQ(pieces[p].size(), expected[p].size()) << p;
        for (size_t i = 0; i < expected[p].size(); ++i) {
            EXPECT_EQ(pieces[p][i].text, expected[p][i].text);
            EXPECT_EQ(pieces[p][i].color, expected[p][i].color) << pieces[p][i].text;
            EXPECT_EQ(pieces[p][i].href, expected[p][i].href) << pieces[p][i].text;
        }
    }
    EXPECT_EQ(web->paragraphs(), (std::vector<std::string>{"请看 这里 的说明", "网上说明", "红字之后"}));
}

TEST_F(WebViewLinksTest, ATapFollowsTheLinkUnderTheFinger) {
    const auto links = blueLines();
    // Stops here if a link was not found, since links[0] is used next.
    ASSERT_EQ(links.size(), 2u) << "two links drawn blue";

    // Down on a link and lifted on plain text: nothing is followed.
    window->touchDown(links[0]);
    window->touchUp({links[0].x, links[0].y - 20});
    EXPECT_TRUE(recorder.followed.empty());

    for (const Point& link : links) {
        window->touchDown(link);
        window->touchUp(link);
    }
    // The relative address is resolved against the base given to loadHTMLString, and the absolute
    // one passes unchanged.
    EXPECT_EQ(recorder.followed, (std::vector<std::string>{"file:///help/tips.html", "https://example.invalid/"}));
}
