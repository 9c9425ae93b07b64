#pragma once
// A page view for local HTML: loads file URLs or HTML text, shows the page's text (in the
// elements' inline colours, leaving out hidden elements; a link or text of another colour
// starts a line of its own), follows a link the user taps, keeps a back and forward history,
// lets its delegate veto each navigation, and records the scripts run on the page (there is no
// script engine; a page's script hooks are answered by the delegate through scriptHandler,
// which may show or hide the page's elements by id as the page's script would).
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/graphics/TextAttributes.h"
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
    // A run of a paragraph's text in one colour, with the link it belongs to (empty for none).
    struct Piece {
        std::string text;
        Color color;
        std::string href;
    };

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
    // The pieces of each visible paragraph, in the order of paragraphs().
    const std::vector<std::vector<Piece>>& paragraphPieces() const { return pieces_; }

    // Records the script and answers through scriptHandler (empty without one).
    std::string evaluateScript(const std::string& script);
    const std::vector<std::string>& scriptsRun() const { return scripts_; }
    std::function<std::string(const std::string& script)> scriptHandler;
    // Shows or hides the shown page's element of that id (until the next load).
    void setElementHidden(const std::string& id, bool hidden);

    std::string className() const override { return "WebView"; }
    std::vector<std::string> visibleTexts() const override { return paragraphs_; }
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

private:
    struct PlacedPiece {
        const Piece* piece;
        Rect frame;      // the line's width
        Rect textFrame;  // the text's own width
    };
    static TextAttributes pieceAttributes(const Piece& piece);
    std::vector<PlacedPiece> layoutPieces() const;
    std::optional<std::string> linkAt(Point point) const;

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
    std::vector<std::vector<Piece>> pieces_;
    std::optional<std::string> pressedLink_;
    std::vector<std::string> scripts_;
    std::string shownHTML_;
    std::map<std::string, bool> hiddenById_;
};

}  // namespace platform
