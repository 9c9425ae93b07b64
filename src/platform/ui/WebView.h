#pragma once
// A page view for local HTML: loads file URLs or HTML text, shows the page's text (in the
// body's inline colour, leaving out hidden elements), keeps a back and forward history, lets
// its delegate veto each navigation, and records the scripts run on the page (there is no
// script engine; a page's script hooks are answered by the delegate through scriptHandler,
// which may show or hide the page's elements by id as the page's script would).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

namespace platform {

class WebView;

enum class WebViewNavigationType { LinkClicked = 0, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoad(WebView&, const std::string& /*url*/, WebViewNavigationType) { return true; }
    virtual void didStartLoad(WebView&) {}
    virtual void didFinishLoad(WebView&) {}
    virtual void didFailLoad(WebView&, const Error&) {}
};

class WebView : public View {
public:
    explicit WebView(const Rect& frame = Rect());

    WebViewDelegate* delegate = nullptr;  // not owned

    // Loads asynchronously: the delegate is asked at once, start and finish come on the main loop.
    void loadURL(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseURL = "");
    void reload();
    void stopLoading();
    bool isLoading() const { return loading_; }
    bool canGoBack() const { return index_ > 0; }
    bool canGoForward() const { return index_ + 1 < history_.size(); }
    void goBack();
    void goForward();

    // The page now: its address, title, visible text paragraphs and link targets.
    std::string currentURL() const;
    const std::string& title() const { return title_; }
    const std::vector<std::string>& paragraphs() const { return paragraphs_; }
    const std::vector<std::string>& links() const { return links_; }
    // A tap on a link of the page (its href as written in the page).
    bool followLink(const std::string& href);

    // Records the script and answers through scriptHandler (empty without one).
    std::string evaluateScript(const std::string& script);
    const std::vector<std::string>& scriptsRun() const { return scripts_; }
    std::function<std::string(const std::string& script)> scriptHandler;
    // Shows or hides the shown page's element of that id (until the next load).
    void setElementHidden(const std::string& id, bool hidden);

    std::string className() const override { return "WebView"; }
    std::vector<std::string> visibleTexts() const override { return paragraphs_; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Page {
        std::string url;
        std::string html;  // set for loadHTMLString pages
    };
    void navigate(Page page, WebViewNavigationType type, bool pushHistory);
    void show(const std::string& html);
    void render();

    std::vector<Page> history_;
    size_t index_ = 0;
    bool loading_ = false;
    unsigned long long generation_ = 0;
    std::string title_;
    std::vector<std::string> paragraphs_, links_;
    std::vector<std::string> scripts_;
    std::string shownHTML_;
    std::map<std::string, bool> hiddenById_;
    Color textColor_ = Color::blackColor();
};

}  // namespace platform
